import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// One tool call, or a run of like tool calls, of the Background tab's activity; starts
// collapsed and keeps its own expansion while the list changes around it.
Rectangle {
    id: card
    property string title
    property string summary
    property string icon
    property string tint
    property string word
    property int count: 1
    property string detail
    property bool expanded: false
    implicitHeight: column.implicitHeight + 16
    radius: 8
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    readonly property color statusColor: tint === "acid" ? KestroveTheme.acid : tint === "red" ? KestroveTheme.red : KestroveTheme.warning
    Column {
        id: column
        x: 9; y: 8
        width: parent.width - 18
        spacing: KestroveTheme.spacingS
        BareButton {
            width: parent.width
            implicitHeight: head.implicitHeight
            onClicked: card.expanded = !card.expanded
            contentItem: RowLayout {
                id: head
                spacing: 7
                Rectangle { width: 7; height: 7; radius: 3.5; color: card.statusColor }
                Text { text: card.count > 1 ? card.title + " · " + card.count : card.title; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                Text { Layout.fillWidth: true; text: card.summary; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                Text { text: card.word; textFormat: Text.PlainText; color: card.statusColor; font.pixelSize: KestroveTheme.fontMini }
                ShellIcon { symbol: card.expanded ? "chevron.down" : "chevron.right"; size: 10; color: KestroveTheme.dim }
            }
        }
        Text {
            visible: card.expanded
            width: parent.width
            text: card.detail.length > 4000 ? card.detail.substring(0, 4000) : card.detail
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            color: KestroveTheme.muted
            font.pixelSize: KestroveTheme.fontCaption
            font.family: "monospace"
        }
    }
}
