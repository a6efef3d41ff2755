import QtQuick
import Kestrove.Controls
import Kestrove.Remote

// The Remote section's detail (pairing, host, host task); its content belongs to the
// remote client's own views.
Rectangle {
    id: detail
    objectName: "macRemoteDetail"
    color: KestroveTheme.workspace
    // The one remote model, handed in by the shell that places this view.
    property QtObject remote
    Loader {
        anchors.fill: parent
        active: !(detail.remote && detail.remote.hasSnapshot)
        sourceComponent: RemotePairingView { remote: detail.remote }
    }
}
