import QtQuick
import Kestrove.Remote
import Kestrove.Shell

// The Remote section's sidebar navigator, loaded by URL so that its types load the first
// time it shows.
MacRemoteSidebar {
    remote: ShellState.remote
}
