pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Remote
import Kestrove.Controls

// The host's pending permission request, answered from here with the answers a remote
// client may give; it goes when a snapshot without the request arrives.
KestroveCard {
    id: card
    objectName: "remotePermissionCard"
    required property RemoteTaskPresenter presenter
    compact: true
    radius: 10
    RowLayout {
        id: row
        width: card.width - 2 * card.padding
        spacing: 11
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 24
            height: 24
            radius: 6
            color: Qt.rgba(KestroveTheme.warning.r, KestroveTheme.warning.g, KestroveTheme.warning.b, 0.12)
            ShellIcon { anchors.centerIn: parent; symbol: "hand.raised.fill"; size: 13; color: KestroveTheme.warning }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "remotePermissionTitle"
                Layout.fillWidth: true
                text: card.presenter.permissionTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
            Text {
                objectName: "remotePermissionDetail"
                Layout.fillWidth: true
                text: card.presenter.permissionDetail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 11
                color: KestroveTheme.muted
            }
        }
        Row {
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Repeater {
                model: card.presenter.permissionButtons
                delegate: KestroveButton {
                    required property remotePermissionButton modelData
                    objectName: "remotePermissionButton_" + modelData.optionID
                    variant: "inline"
                    text: modelData.name
                    prominent: modelData.allow
                    inlineFill: KestroveTheme.panelRaised
                    onClicked: card.presenter.respondToPermission(modelData.optionID)
                }
            }
        }
    }
}
