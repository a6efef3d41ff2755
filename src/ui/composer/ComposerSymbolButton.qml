import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Shell

// A square symbol button of the composer's toolbar; its help text is its tool tip and
// accessible name.
AbstractButton {
    id: button
    property string symbol
    property string help
    property real symbolSize: 11
    property color tint: KestroveTheme.muted
    property color fill: KestroveTheme.panel
    property color stroke: KestroveTheme.line
    property real cornerRadius: 7
    property real side: 27

    implicitWidth: side
    implicitHeight: side
    hoverEnabled: true
    focusPolicy: Qt.NoFocus
    Accessible.name: help
    ToolTip.visible: hovered && help.length > 0
    ToolTip.text: help
    ToolTip.delay: 600
    contentItem: Item {
        ShellIcon {
            anchors.centerIn: parent
            symbol: button.symbol
            size: button.symbolSize
            color: button.tint
        }
    }
    background: Rectangle {
        radius: button.cornerRadius
        color: button.fill
        border.width: button.stroke.a > 0 ? 1 : 0
        border.color: button.stroke
    }
}
