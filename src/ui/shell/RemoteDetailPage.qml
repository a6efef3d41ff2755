import QtQuick
import Kestrove.Remote
import Kestrove.Shell

// The Remote section's detail, loaded by URL so that its types load the first time it shows.
// Its error banner takes its place below the window's banner column, read by that
// column's id in the root view (a file loaded by URL is not bound to the root view's type).
MacRemoteDetail {
    remote: ShellState.remote
    appModel: ShellState.model
    // qmllint disable unqualified
    bannerTop: bannerStack.height > 0 ? bannerStack.y + bannerStack.height + bannerStack.spacing : 10
    // qmllint enable unqualified
}
