import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Inspector

// The question before a checkpoint is restored, made only while a restore waits for its
// answer. Closed by a choice or by Escape: a restore still waiting is cancelled (a choice
// has already settled it, and the closing does not ask again).
KestroveDialog {
    id: dialog
    required property InspectorState inspector
    objectName: "restoreConfirmation"
    parent: Overlay.overlay
    width: Math.max(280, Math.min(400, (parent ? parent.width : 400) - 40))
    visible: true
    title: "Restore this checkpoint?"
    onClosed: if (dialog.inspector.restorePending) dialog.inspector.cancelRestore()
    message: "kestrove will first save a recovery checkpoint, then restore the files and conversation to this point."
    footer: KestroveDialogButtons {
        KestroveDialogButton { objectName: "restoreCancel"; text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: dialog.inspector.cancelRestore() }
        KestroveDialogButton {
            objectName: "restoreConfirm"
            text: "Restore"
            destructive: true
            compact: true
            role: DialogRole.Accept
            onClicked: dialog.inspector.confirmRestore()
        }
    }
}
