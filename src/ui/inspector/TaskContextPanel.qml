import QtQuick
import Kestrove.Shell

// The task inspector; its content belongs to the inspector's own views.
Rectangle {
    objectName: "taskContextPanel"
    color: KestroveTheme.canvas
}
