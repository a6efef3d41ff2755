import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// One destination in the settings sidebar; the whole row takes the click, and Tab and Space
// reach and choose it from the keyboard.
AbstractButton {
    id: entry
    focusPolicy: Qt.TabFocus
    property string destinationID
    property string title
    property string symbol
    property bool selected: false
    height: 36
    padding: 0
    Accessible.name: title
    background: Rectangle {
        radius: 9
        color: entry.selected ? KestroveTheme.selected : "transparent"
        FocusRing { shown: entry.visualFocus; cornerRadius: parent.radius }
    }
    contentItem: Item {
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
    }
}
