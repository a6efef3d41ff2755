import QtQuick
import Kestrove.Controls

// The Providers page's top bar: how many runtimes were found, the metered-API badge and
// "Refresh all".
Item {
    id: bar
    property int detectedCount
    property int totalCount
    property string countLine
    signal refresh()
    width: parent ? parent.width : implicitWidth
    height: 64
    Rectangle {
        anchors.fill: parent
        radius: 13
        color: KestroveTheme.panel
        border.width: 1
        border.color: KestroveTheme.line
    }
    Rectangle {
        id: tile
        x: 15
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 38
        radius: 10
        color: KestroveTheme.selected
        ShellIcon { anchors.centerIn: parent; symbol: "square.stack.3d.up.fill"; size: 16; color: KestroveTheme.acid }
    }
    Column {
        x: tile.x + tile.width + 13
        anchors.verticalCenter: parent.verticalCenter
        spacing: KestroveTheme.spacingXXS
        Text { text: "Provider runtimes"; font.pixelSize: KestroveTheme.fontCallout; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text { objectName: "providerCountLine"; text: bar.countLine; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted }
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        spacing: 13
        Rectangle {
            objectName: "meteredBadge"
            height: 28
            width: badge.implicitWidth + 18
            radius: 14
            color: Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.08)
            border.width: 1
            border.color: Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.18)
            Row {
                id: badge
                anchors.centerIn: parent
                spacing: 5
                ShellIcon { symbol: "creditcard.fill"; size: 12; color: KestroveTheme.acidSoft; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Metered APIs blocked"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.acidSoft; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        KestroveButton {
            objectName: "refreshAllButton"
            anchors.verticalCenter: parent.verticalCenter
            text: "Refresh all"
            symbol: "arrow.clockwise"
            compact: true
            onClicked: bar.refresh()
        }
    }
}
