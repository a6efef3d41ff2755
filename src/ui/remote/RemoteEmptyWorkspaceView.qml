import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Remote
import Kestrove.Controls
import Kestrove.Common

// The screen of a host with no project to show.
Item {
    id: view
    objectName: "remoteEmptyWorkspaceView"
    required property RemoteTaskPresenter presenter
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 13
        ShellIcon {
            Layout.alignment: Qt.AlignHCenter
            symbol: "folder.badge.questionmark"
            size: 28
            color: KestroveTheme.dim
        }
        Text {
            objectName: "remoteEmptyHostTitle"
            Layout.alignment: Qt.AlignHCenter
            text: DesktopText.say("No projects on the host Mac")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: KestroveTheme.text
        }
        Text {
            objectName: "remoteEmptyHostDetail"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: view.presenter.emptyHostDetail
            font.pixelSize: 12
            color: KestroveTheme.muted
        }
        KestroveButton {
            objectName: "remoteEmptyHostRefresh"
            Layout.alignment: Qt.AlignHCenter
            text: "Refresh"
            symbol: "arrow.clockwise"
            compact: true
            onClicked: view.presenter.refresh()
        }
    }
}
