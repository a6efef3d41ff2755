import QtQuick
import Kestrove.Shell

// The provider pill of the toolbar; its content belongs to the conversation's own views.
Rectangle {
    objectName: "providerStatusPill"
    implicitWidth: 64
    implicitHeight: 24
    radius: height / 2
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    Text {
        anchors.centerIn: parent
        text: ShellState.model.activeProvider
        textFormat: Text.PlainText
        color: KestroveTheme.muted
        font.pixelSize: 11
    }
}
