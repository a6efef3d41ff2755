pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// A run of like tool calls: one badge for the group, the kind of work, the count and the
// group's status; expanded, one row per call.
Rectangle {
    id: card
    objectName: "toolGroupCard"
    property string title
    property string statusIcon: "ellipsis"
    property string statusColor: "warning"
    property string statusWord
    property int count: 0
    property list<toolGroupMember> entries: []
    // The part of the list in view, in the card's coordinates.
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    readonly property real callsTop: column.y + calls.y
    property alias expanded: header.expanded
    implicitHeight: column.implicitHeight + 20
    radius: 9
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 9
        DisclosureHeader {
            id: header
            objectName: "toolGroupHeader"
            width: parent.width
            ToolBadge { objectName: "toolGroupBadge"; symbol: card.statusIcon; tint: card.statusColor; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "toolGroupTitle"
                text: card.title
                textFormat: Text.PlainText
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.76)
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                height: Math.max(15, countText.implicitHeight)
                width: countText.implicitWidth + 10
                radius: height / 2
                color: KestroveTheme.acidSoft
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    id: countText
                    objectName: "toolGroupCount"
                    anchors.centerIn: parent
                    text: card.count
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.Bold
                    color: KestroveTheme.acidInk
                }
            }
        }
        Text {
            parent: header
            objectName: "toolGroupStatus"
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            text: card.statusWord
            textFormat: Text.PlainText
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
        Column {
            id: calls
            visible: card.expanded
            width: parent.width
            spacing: KestroveTheme.spacingS
            Repeater {
                model: card.expanded ? card.entries : []
                delegate: ToolGroupItem {
                    required property toolGroupMember modelData
                    width: calls.width
                    index: modelData.index
                    statusIcon: modelData.icon
                    statusColor: modelData.color
                    summary: modelData.summary
                    statusWord: modelData.statusWord
                    detail: modelData.text
                    detailPieces: modelData.pieces
                    viewTop: card.viewTop - card.callsTop - y
                    viewBottom: card.viewBottom - card.callsTop - y
                }
            }
        }
    }
}
