import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property QtObject app

    width: 1180
    height: 780
    minimumWidth: 640
    minimumHeight: 580
    visible: true
    title: "kestrove"
    color: "#0f1012"

    palette.window: "#0f1012"
    palette.windowText: "#e8e8ea"
    palette.base: "#16171a"
    palette.text: "#e8e8ea"
    palette.button: "#1d1e22"
    palette.buttonText: "#e8e8ea"
    palette.highlight: "#c6f432"

    menuBar: MenuBar {
        Menu {
            title: qsTr("&kestrove")
            Action {
                objectName: "settingsAction"
                text: qsTr("Settings…")
                shortcut: StandardKey.Preferences
                onTriggered: window.app.openSettings()
            }
            MenuSeparator {}
            Action {
                text: qsTr("Quit kestrove")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.app.openSettings()
    }
}
