pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Common
import Kestrove.Controls

// A conversation's queued prompts: the count, run-next and clear, and the prompts with
// remove (and move-to-front where the queue offers it). A collapsible queue opens from
// its count and has its actions under the prompts; the queue says which it is.
Rectangle {
    id: panel
    objectName: "promptQueuePanel"
    required property PromptQueueModel queue
    // A collapsible queue starts closed each time the panel is made.
    property bool expanded: !queue.collapsible

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 2 * column.anchors.topMargin
    radius: panel.queue.collapsible ? 8 : 9
    color: panel.queue.collapsible ? KestroveTheme.panel
                                   : Qt.rgba(KestroveTheme.workspace.r, KestroveTheme.workspace.g, KestroveTheme.workspace.b, 0.75)
    border.color: KestroveTheme.line
    border.width: panel.queue.collapsible ? 0 : 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 9
        anchors.rightMargin: 9
        anchors.topMargin: panel.queue.collapsible ? 9 : 8
        anchors.bottomMargin: anchors.topMargin
        spacing: 6

        BareButton {
            objectName: "queueDisclosure"
            visible: panel.queue.collapsible
            Layout.fillWidth: true
            ringRadius: 6
            onClicked: panel.expanded = !panel.expanded
            contentItem: RowLayout {
                spacing: 6
                ShellIcon { symbol: panel.expanded ? "chevron.down" : "chevron.right"; size: 9; color: KestroveTheme.dim }
                ShellIcon { symbol: panel.queue.headerSymbol; size: 11; color: KestroveTheme.muted }
                Text {
                    objectName: "queueTitle"
                    text: panel.queue.header
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: KestroveTheme.muted
                }
                Item { Layout.fillWidth: true }
            }
        }

        RowLayout {
            visible: !panel.queue.collapsible
            Layout.fillWidth: true
            spacing: 7
            ShellIcon { symbol: panel.queue.headerSymbol; size: 11; color: KestroveTheme.acidSoft }
            Text {
                objectName: "queueHeader"
                text: panel.queue.header
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: KestroveTheme.acidSoft
            }
            Item { Layout.fillWidth: true }
            KestroveButton {
                objectName: "runNextButton"
                visible: panel.queue.showsRunNext
                variant: "link"
                weight: Font.DemiBold
                text: panel.queue.runNextTitle
                onClicked: panel.queue.runNext()
            }
            KestroveButton {
                objectName: "clearQueueButton"
                variant: "link"
                linkColor: KestroveTheme.dim
                text: panel.queue.clearTitle
                onClicked: panel.queue.clear()
            }
        }

        Repeater {
            objectName: "queueRows"
            model: panel.expanded ? panel.queue : null
            delegate: RowLayout {
                id: queueRow
                required property string promptID
                required property int position
                required property string preview
                required property bool movesToFront
                objectName: "queueRow"
                Layout.fillWidth: true
                Layout.topMargin: panel.queue.collapsible && queueRow.position === 1 ? 7 : 0
                spacing: panel.queue.collapsible ? 8 : 7
                ShellIcon {
                    visible: panel.queue.rowSymbol.length > 0
                    symbol: panel.queue.rowSymbol
                    size: 11
                    color: KestroveTheme.acidSoft
                }
                Rectangle {
                    visible: panel.queue.rowSymbol.length === 0
                    implicitWidth: 17
                    implicitHeight: 17
                    radius: 5
                    color: KestroveTheme.acidSoft
                    Text {
                        anchors.centerIn: parent
                        text: queueRow.position
                        font.pixelSize: 11
                        font.bold: true
                        font.family: "monospace"
                        color: KestroveTheme.acidInk
                    }
                }
                Text {
                    objectName: "queueRowText"
                    Layout.fillWidth: true
                    text: queueRow.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    wrapMode: panel.queue.previewLines > 1 ? Text.Wrap : Text.NoWrap
                    maximumLineCount: panel.queue.previewLines
                    font.pixelSize: 11
                    color: KestroveTheme.muted
                }
                IconButton {
                    variant: "framed"
                    visible: queueRow.movesToFront
                    side: 16
                    symbol: "arrow.up.to.line"
                    help: "Run this task next"
                    tint: KestroveTheme.dim
                    fill: "transparent"
                    stroke: "transparent"
                    onClicked: panel.queue.moveToFront(queueRow.promptID)
                }
                IconButton {
                    variant: "framed"
                    objectName: "removeQueuedButton"
                    side: 16
                    symbol: "xmark"
                    help: "Remove from queue"
                    tint: KestroveTheme.dim
                    fill: "transparent"
                    stroke: "transparent"
                    onClicked: panel.queue.remove(queueRow.promptID)
                }
            }
        }

        Text {
            visible: panel.queue.showsOverflow
            Layout.leftMargin: 24
            text: panel.queue.overflow
            font.pixelSize: 11
            color: KestroveTheme.dim
        }

        RowLayout {
            visible: panel.queue.collapsible && panel.expanded
            Layout.fillWidth: true
            KestroveButton {
                objectName: "runNextNowButton"
                variant: "link"
                text: panel.queue.runNextTitle
                onClicked: panel.queue.runNext()
            }
            Item { Layout.fillWidth: true }
            KestroveButton {
                objectName: "clearQueueNowButton"
                variant: "link"
                text: panel.queue.clearTitle
                onClicked: panel.queue.clear()
            }
        }
    }
}
