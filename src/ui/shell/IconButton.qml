import QtQuick
import QtQuick.Controls
import Kestrove.Shell

// An icon-only toolbar button; its help text is its tool tip and accessible name.
ToolButton {
    id: button
    property string symbol
    property color tint: KestroveTheme.muted
    property string help
    implicitWidth: 28
    implicitHeight: 28
    flat: true
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: Item {
        ShellIcon {
            anchors.centerIn: parent
            symbol: button.symbol
            size: 15
            color: button.tint
            opacity: button.enabled ? 1 : 0.4
        }
    }
    background: Rectangle {
        radius: 6
        color: button.down ? KestroveTheme.selected : (button.hovered ? KestroveTheme.panel : "transparent")
    }
}
