import QtQuick
import QtQuick.Controls
import Kestrove.Shell

// A 30-point square button holding one symbol.
Button {
    id: button
    property string symbol
    property string help
    implicitWidth: 30
    implicitHeight: 30
    padding: 0
    opacity: (down ? 0.72 : 1) * (enabled ? 1 : 0.45)
    Accessible.name: help.length > 0 ? help : symbol
    contentItem: Item {
        ShellIcon { anchors.centerIn: parent; symbol: button.symbol; size: 13; color: KestroveTheme.text }
    }
    background: Rectangle {
        radius: 8
        color: KestroveTheme.panelRaised
        border.width: 1
        border.color: KestroveTheme.lineBright
    }
    ToolTipText { visible: button.hovered && button.help.length > 0; text: button.help }
}
