import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Remote

// The Remote section's detail: the pairing screen until the host's first snapshot, the
// empty-host screen while no host project is selected, else the host task; the error
// banner floats over whichever is shown.
Rectangle {
    id: detail
    objectName: "macRemoteDetail"
    color: KestroveTheme.workspace
    // The one remote model and the application's model, handed in by the shell that places
    // this view (an area never reaches up for them).
    property QtObject remote
    property QtObject appModel

    RemoteTaskPresenter {
        id: taskPresenter
        remote: detail.remote
    }
    RemoteTranscriptPresenter {
        id: transcriptPresenter
        remote: detail.remote
    }

    Loader {
        objectName: "remoteScreen"
        anchors.fill: parent
        sourceComponent: taskPresenter.screen === "pairing" ? pairingScreen
                       : taskPresenter.screen === "emptyHost" ? emptyHostScreen : taskScreen
    }

    Component {
        id: pairingScreen
        RemotePairingView { remote: detail.remote }
    }
    Component {
        id: emptyHostScreen
        RemoteEmptyWorkspaceView { presenter: taskPresenter }
    }
    Component {
        id: taskScreen
        ColumnLayout {
            objectName: "remoteWorkspace"
            spacing: 0
            RemoteTaskHeader {
                Layout.fillWidth: true
                presenter: taskPresenter
            }
            Loader {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: 12
                active: taskPresenter.hasPermission
                visible: active
                sourceComponent: RemotePermissionCard { presenter: taskPresenter }
            }
            RemoteMessageList {
                Layout.fillWidth: true
                Layout.fillHeight: true
                transcript: transcriptPresenter
            }
            RemoteComposer {
                remote: detail.remote
                appModel: detail.appModel
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.bottomMargin: 14
            }
        }
    }

    ErrorBanner {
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
