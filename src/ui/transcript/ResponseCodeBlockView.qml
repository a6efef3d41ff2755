pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// A code block: language label, Copy button, and the code verbatim, scrolling sideways.
Rectangle {
    id: block
    objectName: "codeBlock"
    property string language: "CODE"
    property string code
    property bool copied: false
    implicitHeight: column.implicitHeight
    radius: 8
    color: KestroveTheme.panel
    border.color: KestroveTheme.line

    // Every copy schedules its own reset; none cancels an earlier one.
    function copyCode() {
        if (!TranscriptState.copyText(code))
            return
        copied = true
        resetTimer.createObject(block)
    }
    Component {
        id: resetTimer
        Timer { interval: 1500; running: true; onTriggered: { block.copied = false; destroy() } }
    }

    Column {
        id: column
        width: parent.width
        Item {
            width: parent.width
            height: 30
            Text {
                objectName: "codeLanguage"
                anchors.left: parent.left
                anchors.leftMargin: 11
                anchors.verticalCenter: parent.verticalCenter
                text: block.language
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.dim
            }
            BareButton {
                id: copyButton
                objectName: "copyCodeButton"
                anchors.right: parent.right
                anchors.rightMargin: 11
                anchors.verticalCenter: parent.verticalCenter
                text: block.copied ? "Copied" : "Copy"
                Accessible.name: block.copied ? "Code copied" : "Copy code"
                implicitWidth: copyRow.implicitWidth
                implicitHeight: copyRow.implicitHeight
                onClicked: block.copyCode()
                contentItem: Row {
                    id: copyRow
                    spacing: KestroveTheme.spacingXS
                    ShellIcon { symbol: block.copied ? "checkmark" : "doc.on.doc"; size: 11; color: block.copied ? KestroveTheme.acidSoft : KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: copyButton.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: block.copied ? KestroveTheme.acidSoft : KestroveTheme.muted }
                }
            }
        }
        Rectangle { width: parent.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
        Flickable {
            width: parent.width
            height: codeText.implicitHeight + 22
            contentWidth: codeText.implicitWidth + 22
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
            TextEdit {
                id: codeText
                objectName: "codeText"
                x: 11
                y: 11
                text: block.code
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.NoWrap
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.84)
                selectionColor: KestroveTheme.selected
                // Plain text, without links: no hover events (see HoverEvents).
                HoverEvents.accepted: false
            }
        }
    }
}
