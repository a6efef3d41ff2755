import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// Asks before the provider skips its approval prompts; built the first time it is shown.
KestroveDialog {
    id: fullAccessDialog
    objectName: "fullAccessDialog"
    required property ComposerController controller
    parent: Overlay.overlay
    title: "Enable Full Access?"
    onClosed: fullAccessDialog.controller.showFullAccessConfirmation = false
    message: DesktopText.say("The active provider will skip ordinary approval prompts. Shell commands run with your macOS account's access unless deny rules, hooks, or a configured sandbox block them.")
    footer: KestroveDialogButtons {
        KestroveDialogButton { objectName: "fullAccessCancel"; text: "Cancel"; compact: true; role: DialogRole.Reject }
        KestroveDialogButton {
            objectName: "fullAccessConfirm"
            text: "Enable Full Access"
            destructive: true
            compact: true
            role: DialogRole.Accept
            onClicked: {
                fullAccessDialog.controller.confirmFullAccess()
                fullAccessDialog.close()
            }
        }
    }
}
