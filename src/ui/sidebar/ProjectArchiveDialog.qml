import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// Confirms archiving all of a project's conversations.
KestroveDialog {
    id: dialog
    parent: Overlay.overlay
    width: 400
    objectName: "projectArchiveDialog"
    required property SidebarPresenterBase presenter
    required property string workspaceId
    // Read as the question opens.
    property projectMenuState menuState
    onAboutToShow: dialog.menuState = dialog.presenter.projectMenuState(dialog.workspaceId)
    title: dialog.menuState.archiveTitle
    message: dialog.menuState.archiveMessage
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Archive Conversations"; prominent: true; compact: true; role: DialogRole.Accept; onClicked: { dialog.presenter.archiveProjectConversations(dialog.workspaceId); dialog.close() } }
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
    }
}
