import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// Asks before a manual usage reset credit is spent; built the first time it is shown.
KestroveDialog {
    id: dialog
    objectName: "resetConfirmation"
    required property ComposerController controller
    parent: Overlay.overlay
    width: 380
    title: "Use a manual reset credit?"
    onClosed: dialog.controller.runControls.confirmReset = false
    message: dialog.controller.runControls.resetMessage
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
        KestroveDialogButton {
            objectName: "confirmResetButton"
            text: "Reset usage"
            prominent: true
            compact: true
            role: DialogRole.Accept
            onClicked: dialog.controller.runControls.confirmResetUsage()
        }
    }
}
