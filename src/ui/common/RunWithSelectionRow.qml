import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Common
import Kestrove.Controls

// The face of one run-with menu: what it chooses, the current choice, and its symbol. Inside
// the popover Tab reaches it and Space opens its menu; a click leaves the keys where they are.
AbstractButton {
    id: row
    property string title
    property string value
    property string symbol

    implicitHeight: 46
    implicitWidth: 300
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.5
    background: Rectangle {
        id: face
        radius: 9
        color: KestroveTheme.panel
        border.color: KestroveTheme.line
        border.width: 1
        FocusRing { shown: row.visualFocus; cornerRadius: face.radius }
    }
    contentItem: RowLayout {
        spacing: 10
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        Item {
            implicitWidth: 22
            implicitHeight: 22
            Layout.leftMargin: 10
            ShellIcon { anchors.centerIn: parent; symbol: row.symbol; size: 11; color: KestroveTheme.acidSoft }
        }
        ColumnLayout {
            spacing: KestroveTheme.spacingXXS
            Layout.fillWidth: true
            Text { text: row.title; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.dim }
            Text {
                Layout.fillWidth: true
                text: row.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
        }
        ShellIcon {
            Layout.leftMargin: 8
            Layout.rightMargin: 10
            symbol: "chevron.up.chevron.down"
            size: 11
            color: KestroveTheme.dim
        }
    }
}
