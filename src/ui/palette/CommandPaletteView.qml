import QtQuick
import Kestrove.Shell

// The command palette; its content belongs to the palette's own views.
Rectangle {
    objectName: "commandPaletteView"
    implicitWidth: 560
    implicitHeight: 360
    color: KestroveTheme.panelRaised
    radius: 12
    border.color: KestroveTheme.line
}
