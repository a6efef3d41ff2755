import QtQuick
import Kestrove.Controls
import Kestrove.Shell

// The application's error at the top of the detail, built the first time there is an error
// to show, then kept for its fades.
ErrorBanner {
    id: errorBanner
    // Built hidden and shown from the event loop, so that it comes in as it did when kept.
    property bool entered: false
    Timer { interval: 0; running: true; onTriggered: errorBanner.entered = true }
    readonly property bool shown: entered && ShellState.navigation.errorMessage.length > 0
    width: parent ? parent.width : 0
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    transform: Translate {
        y: errorBanner.shown ? 0 : -16
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    }
    message: ShellState.navigation.errorMessage
    onDismiss: ShellState.navigation.dismissError()
}
