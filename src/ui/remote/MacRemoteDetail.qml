import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Remote

// The Remote section's detail: the pairing screen until the host's first snapshot, the
// empty-host screen while no host project is selected, else the host task; the error
// banner lies above whichever is shown, which starts below it.
Rectangle {
    id: detail
    objectName: "macRemoteDetail"
    color: KestroveTheme.workspace
    // The one remote model and the application's model, handed in by the shell that places
    // this view (an area never reaches up for them).
    property MacRemoteModel remote
    property AppModel appModel

    RemoteTaskPresenter {
        id: taskPresenter
        remote: detail.remote
    }
    RemoteTranscriptPresenter {
        id: transcriptPresenter
        remote: detail.remote
    }

    Loader {
        id: screenLoader
        objectName: "remoteScreen"
        // The screen the presenter asks for, made anew when that changes. Screens are
        // files loaded by URL: Qt 6.4's Loader cannot build a component bound to this file.
        readonly property string screen: taskPresenter.screen
        anchors.fill: parent
        // Below the error banner while it shows, so that it covers nothing.
        anchors.topMargin: remoteErrorBanner.visible ? remoteErrorBanner.y + remoteErrorBanner.height + 2 : 0
        // The file loaded last: a screen is made once, however often the presenter's
        // signals fire while it is shown.
        property string loadedFile
        onScreenChanged: load()
        Component.onCompleted: load()
        function load() {
            const file = screen === "pairing" ? "RemotePairingView.qml"
                       : screen === "emptyHost" ? "RemoteEmptyWorkspaceView.qml" : "RemoteTaskScreen.qml"
            if (file === loadedFile)
                return
            loadedFile = file
            if (screen === "pairing")
                setSource(Qt.resolvedUrl(file), { remote: detail.remote })
            else if (screen === "emptyHost")
                setSource(Qt.resolvedUrl(file), { presenter: taskPresenter })
            else
                setSource(Qt.resolvedUrl(file), {
                    taskPresenter: taskPresenter,
                    transcriptPresenter: transcriptPresenter,
                    remote: detail.remote,
                    appModel: detail.appModel
                })
        }
    }

    ErrorBanner {
        id: remoteErrorBanner
        objectName: "remoteErrorBanner"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        visible: taskPresenter.errorMessage.length > 0
        message: taskPresenter.errorMessage
        onDismiss: taskPresenter.dismissError()
    }
}
