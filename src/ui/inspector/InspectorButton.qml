import QtQuick
import QtQuick.Controls
import Kestrove.Shell

// A small text button of the inspector: acid fill when prominent, else outlined.
AbstractButton {
    id: button
    property bool prominent: false
    property string symbol
    implicitHeight: 26
    implicitWidth: label.implicitWidth + 20
    opacity: enabled ? 1 : 0.5
    background: Rectangle {
        radius: 6
        color: button.prominent ? (button.down ? KestroveTheme.acidSoft : KestroveTheme.acid)
                                : (button.down ? KestroveTheme.selected : KestroveTheme.panel)
        border.color: button.prominent ? "transparent" : KestroveTheme.line
    }
    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 5
            ShellIcon {
                visible: button.symbol.length > 0
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.symbol
                size: 11
                color: button.prominent ? KestroveTheme.acidInk : KestroveTheme.text
            }
            Text {
                text: button.text
                color: button.prominent ? KestroveTheme.acidInk : KestroveTheme.text
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
    }
}
