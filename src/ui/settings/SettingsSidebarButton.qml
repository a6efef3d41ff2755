import QtQuick
import Kestrove.Controls

// One destination in the settings sidebar; the whole row takes the click.
Rectangle {
    id: entry
    property string destinationID
    property string title
    property string symbol
    property bool selected: false
    signal clicked()
    height: 36
    radius: 9
    color: selected ? KestroveTheme.selected : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: title
    Row {
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Item {
            width: 20
            height: 20
            ShellIcon { anchors.centerIn: parent; symbol: entry.symbol; size: 13; color: entry.selected ? KestroveTheme.acid : KestroveTheme.muted }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            font.pixelSize: KestroveTheme.fontBody
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
            color: entry.selected ? KestroveTheme.text : KestroveTheme.muted
        }
    }
    TapHandler { onTapped: entry.clicked() }
}
