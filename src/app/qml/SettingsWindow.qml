import QtQuick
import QtQuick.Controls
import Kestrove.Settings
import Kestrove.Shell

ApplicationWindow {
    objectName: "settingsWindow"
    width: 880
    height: 650
    minimumWidth: 880
    minimumHeight: 650
    maximumWidth: 880
    maximumHeight: 650
    title: qsTr("Settings")
    color: KestroveTheme.canvas
    palette.window: KestroveTheme.canvas
    palette.windowText: KestroveTheme.text
    palette.highlight: KestroveTheme.acid

    SettingsView {
        anchors.fill: parent
    }
}
