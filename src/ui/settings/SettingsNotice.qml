import QtQuick
import Kestrove.Controls

// A tinted notice: every colour comes from the one `color` its page passes.
Item {
    id: notice
    property string icon
    property string title
    property string detail
    property color color: KestroveTheme.acidSoft
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(28, texts.implicitHeight) + 26
    Rectangle {
        anchors.fill: parent
        radius: 11
        color: Qt.rgba(notice.color.r, notice.color.g, notice.color.b, 0.055)
        border.width: 1
        border.color: Qt.rgba(notice.color.r, notice.color.g, notice.color.b, 0.2)
    }
    Rectangle {
        id: tile
        x: 13
        y: 13
        width: 28
        height: 28
        radius: 8
        color: Qt.rgba(notice.color.r, notice.color.g, notice.color.b, 0.1)
        ShellIcon { anchors.centerIn: parent; symbol: notice.icon; size: 13; color: notice.color }
    }
    Column {
        id: texts
        x: tile.x + tile.width + 12
        y: 13
        width: notice.width - x - 13
        spacing: 3
        Text { objectName: "noticeTitle"; text: notice.title; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text { text: notice.detail; width: parent.width; wrapMode: Text.Wrap; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted }
    }
}
