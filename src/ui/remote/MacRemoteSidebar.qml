import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// The paired host's sidebar, least form: an empty state and the connection line.
ColumnLayout {
    id: remoteSidebar
    objectName: "macRemoteSidebar"
    // Anything with `remoteConnectionLine` and `remoteConnected`.
    property var presenter
    spacing: 0
    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true
        ColumnLayout {
            anchors.centerIn: parent
            width: parent.width - 36
            spacing: KestroveTheme.spacingM
            ShellIcon { Layout.alignment: Qt.AlignHCenter; symbol: "desktopcomputer.and.macbook"; size: 22; color: KestroveTheme.dim }
            Text {
                objectName: "remoteEmptyState"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: remoteSidebar.presenter && remoteSidebar.presenter.remoteConnected
                      ? "No tasks on the paired Mac yet." : "Pair with a host Mac to see its tasks here."
                font.pixelSize: KestroveTheme.fontCaption
                color: KestroveTheme.muted
            }
        }
    }
    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
    RowLayout {
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: KestroveTheme.spacingM
        Rectangle { width: 6; height: 6; radius: 3; color: remoteSidebar.presenter && remoteSidebar.presenter.remoteConnected ? KestroveTheme.acid : KestroveTheme.dim }
        Text {
            objectName: "remoteConnectionLine"
            text: remoteSidebar.presenter ? remoteSidebar.presenter.remoteConnectionLine : ""
            textFormat: Text.PlainText
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.Medium
            color: KestroveTheme.muted
        }
        Item { Layout.fillWidth: true }
    }
}
