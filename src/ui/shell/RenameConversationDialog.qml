import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell

// Renames the selected conversation; built only while it is shown.
KestroveDialog {
    id: renameDialog
    objectName: "renameDialog"
    title: "Rename conversation"
    visible: true
    onClosed: ShellState.conversation.renaming = false
    // The name is ready to be typed over, as in every rename sheet.
    initialFocus: renameTitleField
    onOpened: renameTitleField.selectAll()
    contentItem: ColumnLayout {
        spacing: 10
        Text { text: "Use a short name that makes this conversation easy to find."; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; wrapMode: Text.Wrap; Layout.fillWidth: true }
        KestroveTextField {
            id: renameTitleField
            objectName: "renameTitleField"
            Layout.fillWidth: true
            placeholderText: "Conversation name"
            text: ShellState.conversation.renameTitle
            onTextEdited: ShellState.conversation.renameTitle = text
            onAccepted: if (ShellState.conversation.renameEnabled) ShellState.conversation.commitRename()
        }
    }
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.conversation.renaming = false }
        KestroveDialogButton { text: "Rename"; prominent: true; compact: true; enabled: ShellState.conversation.renameEnabled; role: DialogRole.Accept; onClicked: ShellState.conversation.commitRename() }
    }
}
