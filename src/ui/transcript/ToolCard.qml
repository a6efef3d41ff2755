import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One tool call: badge, title and status word; expanded, its input.
Rectangle {
    id: card
    objectName: "toolCard"
    property string title: "Tool"
    property string statusIcon: "ellipsis"
    property string statusColor: "warning"
    property string statusWord: "Pending"
    property string detail
    // An input too long to lay out at once, in pieces (then `detail` is empty), and the
    // part of the list in view in the card's coordinates.
    property list<string> detailPieces: []
    property real viewTop: -Infinity
    property real viewBottom: Infinity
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
            objectName: "toolCardHeader"
            width: parent.width
            ToolBadge { symbol: card.statusIcon; tint: card.statusColor; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "toolTitle"
                text: card.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, header.width - 140)
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.76)
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            // The status word sits at the trailing end of the label row.
            parent: header
            objectName: "toolStatusWord"
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            text: card.statusWord
            textFormat: Text.PlainText
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
        ToolDetail { width: parent.width; text: card.detail; visible: card.expanded && card.detail.length > 0 }
        PiecedText {
            width: parent.width
            visible: card.expanded && card.detailPieces.length > 0
            pieces: card.detailPieces
            // (Left at its default while the detail is not in pieces: see MessageRow.)
            viewTop: card.detailPieces.length > 0 ? card.viewTop - column.y - y : -Infinity
            viewBottom: card.detailPieces.length > 0 ? card.viewBottom - column.y - y : Infinity
            fontFamily: "monospace"
            pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.muted
        }
    }
}
