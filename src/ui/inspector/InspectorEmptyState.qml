import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// A centred icon, title, detail and optional action for a tab with nothing to show.
Item {
    id: empty
    property string icon
    property string title
    property string detail
    property string actionTitle
    property bool hasAction: false
    signal action()
    implicitHeight: column.implicitHeight + 44
    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 44, 230)
        spacing: 10
        ShellIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: empty.icon; size: 22; color: KestroveTheme.dim }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: empty.title; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold }
        Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; lineHeight: 1.2; text: empty.detail; textFormat: Text.PlainText; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
        KestroveButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.hasAction && empty.actionTitle.length > 0
            text: empty.actionTitle
            variant: "inline"
            onClicked: empty.action()
        }
    }
}
