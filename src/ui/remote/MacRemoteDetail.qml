import QtQuick
import Kestrove.Controls
import Kestrove.Remote

// The Remote section's detail (pairing, host, host task); its content belongs to the
// remote client's own views.
Rectangle {
    objectName: "macRemoteDetail"
    color: KestroveTheme.workspace
    Loader {
        anchors.fill: parent
        active: !(ShellState.remote && ShellState.remote.hasSnapshot)
        sourceComponent: RemotePairingView {}
    }
}
