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
        id: entryBackground
        radius: 9
        color: entry.selected ? KestroveTheme.selected : "transparent"
        FocusRing { shown: entry.visualFocus; cornerRadius: entryBackground.radius }
    }
    contentItem: Item {
        Row {
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                width: 20
                height: 20
                ShellIcon { anchors.centerIn: parent; symbol: entry.symbol; size: 13; color: entry.selected ? KestroveTheme.acid : KestroveTheme.muted }
            }
            Text {
                objectName: "settingsDestinationTitle"
                anchors.verticalCenter: parent.verticalCenter
                // The rest of the row, short of its edge: where the system's font is wider
                // than the design's, a long title in semibold (chosen) is set a point smaller
                // rather than running past the row.
                width: entry.width - 42
                text: entry.title
                font.pixelSize: KestroveTheme.fontBody
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: KestroveTheme.fontCaption
                elide: Text.ElideRight
                font.weight: entry.selected ? Font.DemiBold : Font.Normal
                color: entry.selected ? KestroveTheme.text : KestroveTheme.muted
            }
        }
    }
}
