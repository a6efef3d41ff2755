import QtQuick
import Kestrove.Remote
import Kestrove.Shell

// The Remote section's detail, loaded by URL so that its types load the first time it shows.
MacRemoteDetail {
    remote: ShellState.remote
    appModel: ShellState.model
}
