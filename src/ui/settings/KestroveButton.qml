import QtQuick
import QtQuick.Controls
import Kestrove.Shell

// The settings button: plain or prominent (accent fill), regular or compact; a press draws
// the whole button at 0.72.
Button {
    id: button
    property bool prominent: false
    property bool compact: false
    property string symbol
    implicitHeight: compact ? 28 : 34
    implicitWidth: content.implicitWidth + (compact ? 20 : 26)
    padding: 0
    opacity: (down ? 0.72 : 1) * (enabled ? 1 : 0.45)
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            ShellIcon {
                visible: button.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.symbol
                size: 12
                color: button.prominent ? KestroveTheme.acidInk : KestroveTheme.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: button.prominent ? KestroveTheme.acidInk : KestroveTheme.text
            }
        }
    }
    background: Rectangle {
        radius: button.compact ? 7 : 9
        color: button.prominent ? KestroveTheme.acid : KestroveTheme.panelRaised
        border.width: button.prominent ? 0 : 1
        border.color: KestroveTheme.lineBright
    }
}
