import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell

// Confirms deleting the selected conversation; built only while it is shown.
KestroveDialog {
    objectName: "deleteDialog"
    title: "Delete this conversation?"
    visible: true
    onClosed: ShellState.conversation.confirmingDelete = false
    message: "The conversation history is removed from kestrove. Project files are not deleted."
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Delete Conversation"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.conversation.commitDelete() }
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.conversation.confirmingDelete = false }
    }
}
