import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// Renames a conversation row's conversation.
KestroveDialog {
    id: renameBox
    objectName: "threadRenameDialog"
    required property SidebarPresenterBase presenter
    required property string threadId
    required property string workspaceId
    // Read as the question opens.
    property threadMenuState menuState
    parent: Overlay.overlay
    width: 380
    title: renameBox.menuState.renameAlertTitle
    onAboutToShow: {
        renameBox.menuState = renameBox.presenter.threadMenuState(renameBox.threadId, renameBox.workspaceId)
        renameField.text = renameBox.menuState.title
    }
    // The name is ready to be typed over, as in every rename sheet.
    initialFocus: renameField
    onOpened: renameField.selectAll()
    contentItem: ColumnLayout {
        spacing: 10
        KestroveTextField {
            id: renameField
            objectName: "threadRenameField"
            Layout.fillWidth: true
            placeholderText: renameBox.menuState.renamePlaceholder
            onAccepted: renameBox.accept()
        }
        Text { objectName: "threadRenameMessage"; text: renameBox.menuState.renameMessage; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; wrapMode: Text.Wrap; Layout.fillWidth: true }
    }
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
        KestroveDialogButton {
            objectName: "threadRenameConfirm"
            text: "Rename"
            prominent: true
            compact: true
            enabled: renameBox.presenter.canRename(renameField.text)
            role: DialogRole.Accept
        }
    }
    onAccepted: renameBox.presenter.renameThread(renameBox.threadId, renameBox.workspaceId, renameField.text)
}
