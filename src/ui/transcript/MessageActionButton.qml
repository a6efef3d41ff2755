import QtQuick
import QtQuick.Controls
import Kestrove.Shell
import Kestrove.Transcript

// An icon-only action of a message: its label is the tool tip and accessible name.
AbstractButton {
    id: button
    property string symbol
    property string label
    text: label
    implicitWidth: 25
    implicitHeight: 23
    Accessible.name: label
    ToolTip.visible: hovered && label.length > 0
    ToolTip.text: label
    ToolTip.delay: 600
    contentItem: Item {
        ShellIcon { anchors.centerIn: parent; symbol: button.symbol; size: 11; color: KestroveTheme.dim; opacity: button.enabled ? 1 : 0.4 }
    }
    background: Rectangle { radius: 5; color: button.hovered ? KestroveTheme.panel : "transparent" }
}
