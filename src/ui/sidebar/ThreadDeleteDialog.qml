import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// Confirms deleting a conversation row's conversation.
KestroveDialog {
    id: deleteBox
    objectName: "threadDeleteDialog"
    required property SidebarPresenterBase presenter
    required property string threadId
    required property string workspaceId
    // Read as the question opens.
    property threadMenuState menuState
    parent: Overlay.overlay
    onAboutToShow: deleteBox.menuState = deleteBox.presenter.threadMenuState(deleteBox.threadId, deleteBox.workspaceId)
    width: 380
    title: deleteBox.menuState.deleteConfirmTitle
    message: deleteBox.menuState.deleteConfirmMessage
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: deleteBox.menuState.deleteConfirmButton; destructive: true; compact: true; role: DialogRole.Accept; onClicked: { deleteBox.presenter.deleteThread(deleteBox.threadId, deleteBox.workspaceId); deleteBox.close() } }
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
    }
}
