import QtQuick
import Kestrove.Shell
import Kestrove.Inspector

// The conversation pane (transcript, plan strip, composer and inspector); its content
// belongs to the conversation's own views.
Rectangle {
    objectName: "conversationView"
    property real inspectorWidth: 380
    color: KestroveTheme.workspace

    TaskContextPanel {
        visible: ShellState.model.inspectorVisible
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: parent.inspectorWidth
    }
}
