import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Remote

// Asks before the host task is deleted; shown while the presenter is confirming.
// The button roles: Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
KestroveDialog {
    id: dialog
    objectName: "remoteDeleteDialog"
    required property RemoteTaskPresenter presenter
    parent: Overlay.overlay
    width: 420
    title: "Delete this task?"
    visible: true
    onClosed: dialog.presenter.confirmingDelete = false
    message: DesktopText.say("The conversation history is removed from the host Mac. Project files are not deleted.")
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: dialog.presenter.confirmingDelete = false }
        KestroveDialogButton { objectName: "remoteDeleteButton"; text: "Delete Task"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: dialog.presenter.deleteTask() }
    }
}
