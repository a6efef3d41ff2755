import QtQuick
import Kestrove.Controls

// A symbol on a 32-point tile; the selected tile is accented.
Rectangle {
    id: tile
    property string systemName
    property bool selected: false
    width: 32
    height: 32
    radius: 9
    color: selected ? KestroveTheme.selected : KestroveTheme.panelRaised
    ShellIcon {
        anchors.centerIn: parent
        symbol: tile.systemName
        size: 14
        color: tile.selected ? KestroveTheme.acid : KestroveTheme.muted
    }
}
