import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Controls

// The selected conversation's queued prompts: the count, run-next and clear, and the
// first four prompts with move-to-front and remove.
Rectangle {
    id: panel
    objectName: "promptQueuePanel"
    required property var queue

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 16
    radius: 9
    color: Qt.rgba(KestroveTheme.workspace.r, KestroveTheme.workspace.g, KestroveTheme.workspace.b, 0.75)
    border.color: KestroveTheme.line
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: KestroveTheme.spacingS

        RowLayout {
            Layout.fillWidth: true
            spacing: 7
            ShellIcon { symbol: "text.line.first.and.arrowtriangle.forward"; size: 11; color: KestroveTheme.acidSoft }
            Text {
                objectName: "queueHeader"
                text: panel.queue.header
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.acidSoft
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                objectName: "runNextButton"
                visible: panel.queue.showsRunNext
                focusPolicy: Qt.NoFocus
                contentItem: Text { text: "Run next"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.acidSoft }
                background: null
                onClicked: panel.queue.runNext()
            }
            AbstractButton {
                objectName: "clearQueueButton"
                focusPolicy: Qt.NoFocus
                contentItem: Text { text: "Clear"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.dim }
                background: null
                onClicked: panel.queue.clear()
            }
        }

        Repeater {
            model: panel.queue
            delegate: RowLayout {
                required property string promptID
                required property int position
                required property string preview
                required property bool movesToFront
                Layout.fillWidth: true
                spacing: 7
                Rectangle {
                    implicitWidth: 17
                    implicitHeight: 17
                    radius: 5
                    color: KestroveTheme.acidSoft
                    Text {
                        anchors.centerIn: parent
                        text: position
                        font.pixelSize: KestroveTheme.fontCaption
                        font.bold: true
                        font.family: "monospace"
                        color: KestroveTheme.acidInk
                    }
                }
                Text {
                    Layout.fillWidth: true
                    text: preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
                IconButton {
                    variant: "framed"
                    visible: movesToFront
                    side: 16
                    symbol: "arrow.up.to.line"
                    help: "Run this task next"
                    tint: KestroveTheme.dim
                    fill: "transparent"
                    stroke: "transparent"
                    onClicked: panel.queue.moveToFront(promptID)
                }
                IconButton {
                    variant: "framed"
                    side: 16
                    symbol: "xmark"
                    help: "Remove from queue"
                    tint: KestroveTheme.dim
                    fill: "transparent"
                    stroke: "transparent"
                    onClicked: panel.queue.remove(promptID)
                }
            }
        }

        Text {
            visible: panel.queue.showsOverflow
            Layout.leftMargin: 24
            text: panel.queue.overflow
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
    }
}
