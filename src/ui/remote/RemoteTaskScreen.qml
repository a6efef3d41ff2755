import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Remote

// The host task's screen: its header, the permission card while one is asked, the
// transcript and the prompt box.
ColumnLayout {
    id: screen
    objectName: "remoteWorkspace"
    required property RemoteTaskPresenter taskPresenter
    required property RemoteTranscriptPresenter transcriptPresenter
    property MacRemoteModel remote
    property AppModel appModel
    spacing: 0
    RemoteTaskHeader {
        Layout.fillWidth: true
        presenter: screen.taskPresenter
    }
    Loader {
        Layout.fillWidth: true
        Layout.leftMargin: 18
        Layout.rightMargin: 18
        Layout.topMargin: 12
        active: screen.taskPresenter.hasPermission
        visible: active
        // Made each time a permission is asked; a file loaded by URL, as Qt 6.4's Loader
        // cannot build a component bound to this file.
        Component.onCompleted: setSource(Qt.resolvedUrl("RemotePermissionCard.qml"), { presenter: screen.taskPresenter })
    }
    RemoteMessageList {
        Layout.fillWidth: true
        Layout.fillHeight: true
        transcript: screen.transcriptPresenter
    }
    RemoteComposer {
        remote: screen.remote
        appModel: screen.appModel
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.bottomMargin: 14
    }
}
