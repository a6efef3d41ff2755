import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Shell

// Asks whether to update while an agent is at work; built only while it is shown.
KestroveDialog {
    id: updateDecision
    objectName: "updateDecisionDialog"
    width: 440
    closePolicy: Popup.NoAutoClose
    title: DesktopText.say("Mac is actively working")
    message: ShellState.updateBanner.updateDecisionMessage
    visible: true
    footer: KestroveDialogButtons {
        // Destructive: running work is stopped first.
        KestroveDialogButton { objectName: "updateAnywayButton"; text: "Update anyway"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.updateBanner.resolveUpdateDecision("update_anyway") }
        KestroveDialogButton { text: "Wait until idle"; compact: true; role: DialogRole.Action; onClicked: ShellState.updateBanner.resolveUpdateDecision("wait_until_idle") }
        KestroveDialogButton { text: "Not now"; compact: true; role: DialogRole.Reject; onClicked: ShellState.updateBanner.resolveUpdateDecision("not_now") }
    }
}
