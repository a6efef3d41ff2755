import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell

// Asks before a new pairing replaces the saved one; built only while it is shown.
KestroveDialog {
    objectName: "replacePairingDialog"
    closePolicy: Popup.CloseOnEscape
    title: "Replace the saved pairing?"
    visible: true
    onClosed: ShellState.remoteLink.keepSavedPairing()
    message: ShellState.remoteLink.replacePairingMessage
    footer: KestroveDialogButtons {
        KestroveDialogButton { objectName: "replacePairingButton"; text: "Replace"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.remoteLink.replacePairing() }
        KestroveDialogButton { objectName: "keepPairingButton"; text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.remoteLink.keepSavedPairing() }
    }
}
