import QtQuick
import Kestrove.Shell

// The composer at the foot of the conversation pane; its content belongs to the
// composer's own views.
Rectangle {
    objectName: "chatComposer"
    implicitHeight: 88
    radius: 12
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
}
