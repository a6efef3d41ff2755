import QtQuick
import Kestrove.Shell

// The settings window's content; its pages belong to the settings' own views.
Rectangle {
    objectName: "settingsView"
    color: KestroveTheme.canvas
}
