import QtQuick
import Kestrove.Shell

// The update's banner at the top of the detail, built the first time there is an update to
// show, then kept for its fades.
UpdateStatusBanner {
    id: updateBanner
    // The update's step the user closed: the banner stays away until the
    // update moves on to another step.
    property string closedStep
    readonly property string step: status ? status.phase + "\n" + status.label : ""
    // Built hidden and shown from the event loop, so that it comes in as it did when kept.
    property bool entered: false
    Timer { interval: 0; running: true; onTriggered: updateBanner.entered = true }
    readonly property bool shown: entered && ShellState.updateBanner.showsUpdateBanner && step !== closedStep
    width: parent ? parent.width : 0
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    transform: Translate {
        y: updateBanner.shown ? 0 : -16
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    }
    status: ShellState.updateBanner.status
    onAction: ShellState.updateBanner.resolveUpdateBanner()
    onDismiss: closedStep = step
}
