import QtQuick
import Kestrove.Composer
import Kestrove.Shell

// The conversation pane (transcript, plan strip, composer and inspector); its content
// belongs to the conversation's own views.
Rectangle {
    objectName: "conversationView"
    property real inspectorWidth: 380
    color: KestroveTheme.workspace

    ChatComposer {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 18
    }
}
