import QtQuick
import QtQuick.Controls

ApplicationWindow {
    objectName: "settingsWindow"
    width: 880
    height: 650
    minimumWidth: 880
    minimumHeight: 650
    maximumWidth: 880
    maximumHeight: 650
    title: qsTr("Settings")
    color: "#0f1012"
    palette.window: "#0f1012"
    palette.windowText: "#e8e8ea"
}
