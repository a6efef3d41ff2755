import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// Tells why voice dictation could not start; built the first time it is shown.
KestroveDialog {
    id: dialog
    objectName: "dictationErrorDialog"
    required property ComposerController controller
    parent: Overlay.overlay
    width: 380
    title: "Voice dictation unavailable"
    onClosed: dialog.controller.showingDictationError = false
    message: dialog.controller.dictationError
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "OK"; prominent: true; compact: true; role: DialogRole.Reject }
    }
}
