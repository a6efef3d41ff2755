import QtQuick
import Kestrove.Controls

// One route to this computer: symbol, name, and the route's state as a dot and a value.
Item {
    id: row
    property string icon
    property string title
    property string value
    property string colorName: "muted"
    readonly property color tint: KestroveTheme[colorName]
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(18, valueText.implicitHeight)
    Row {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Item {
            width: 18
            height: 18
            ShellIcon { anchors.centerIn: parent; symbol: row.icon; size: 12; color: row.tint }
        }
        SettingsRowDetail { text: row.title; anchors.verticalCenter: parent.verticalCenter }
    }
    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Rectangle { objectName: "routeDot"; width: 6; height: 6; radius: 3; color: row.tint; anchors.verticalCenter: parent.verticalCenter }
        SettingsRowDetail { id: valueText; objectName: "routeValue"; text: row.value; textFormat: Text.PlainText; anchors.verticalCenter: parent.verticalCenter }
    }
}
