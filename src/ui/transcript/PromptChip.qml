import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// A starter prompt: a click sends its text as the first prompt.
AbstractButton {
    id: chip
    objectName: "promptChip"
    property string symbol
    implicitWidth: 152
    implicitHeight: 76
    // A click leaves the keyboard in the composer; Tab still reaches the starter.
    focusPolicy: Qt.TabFocus
    onClicked: TranscriptState.sendStarter(text)
    contentItem: Item {
        Column {
            x: 11
            width: parent.width - 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 9
            ShellIcon { symbol: chip.symbol; size: 13; color: KestroveTheme.acidSoft }
            Text {
                width: parent.width
                text: chip.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: KestroveTheme.text
            }
        }
    }
    background: Rectangle {
        radius: 10
        color: chip.hovered ? KestroveTheme.panelRaised : KestroveTheme.panel
        border.color: chip.hovered ? KestroveTheme.lineBright : KestroveTheme.line
        FocusRing { shown: chip.visualFocus; cornerRadius: (parent as Rectangle).radius }
    }
}
