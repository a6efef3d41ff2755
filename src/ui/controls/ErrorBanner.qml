import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// The floating card that shows the application's error message with a close button.
Rectangle {
    id: banner
    objectName: "errorBanner"
    property string message
    signal dismiss()
    implicitHeight: row.implicitHeight + 20
    radius: 11
    color: Qt.rgba(KestroveTheme.panelRaised.r, KestroveTheme.panelRaised.g, KestroveTheme.panelRaised.b, 0.98)
    border.color: Qt.rgba(KestroveTheme.warning.r, KestroveTheme.warning.g, KestroveTheme.warning.b, 0.42)
    border.width: 1
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10
        ShellIcon { symbol: "exclamationmark.triangle.fill"; color: KestroveTheme.warning; size: 15 }
        Text {
            objectName: "errorBannerText"
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            color: KestroveTheme.text
            font.pixelSize: KestroveTheme.fontCallout
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        IconButton {
            objectName: "errorBannerClose"
            symbol: "xmark"
            help: "Close"
            onClicked: banner.dismiss()
        }
    }
}
