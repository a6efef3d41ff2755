import QtQuick
import Kestrove.Controls

// The Imagine section's gallery and generator; its content belongs to Imagine's own views.
Rectangle {
    objectName: "imagineView"
    color: KestroveTheme.workspace
}
