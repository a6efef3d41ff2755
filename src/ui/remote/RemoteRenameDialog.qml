import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Remote

// Renames the host task; shown while the presenter is renaming.
// The button roles: Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
KestroveDialog {
    id: dialog
    objectName: "remoteRenameDialog"
    required property RemoteTaskPresenter presenter
    parent: Overlay.overlay
    width: 420
    title: "Rename task"
    visible: true
    // The name is ready to be typed over, as in every rename sheet.
    initialFocus: field
    onOpened: field.selectAll()
    onClosed: dialog.presenter.renaming = false
    contentItem: ColumnLayout {
        spacing: 10
        Text { text: DesktopText.say("Rename this task on the host Mac."); color: KestroveTheme.muted; wrapMode: Text.Wrap; Layout.fillWidth: true }
        KestroveTextField {
            id: field
            objectName: "remoteRenameField"
            Layout.fillWidth: true
            placeholderText: "Task name"
            text: dialog.presenter.renameTitle
            onTextEdited: dialog.presenter.renameTitle = text
            onAccepted: if (dialog.presenter.canRename) dialog.presenter.rename()
        }
    }
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: dialog.presenter.renaming = false }
        KestroveDialogButton { objectName: "remoteRenameButton"; text: "Rename"; prominent: true; compact: true; enabled: dialog.presenter.canRename; role: DialogRole.Accept; onClicked: dialog.presenter.rename() }
    }
}
