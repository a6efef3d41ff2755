import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One call of a group: its index, status symbol, one-line summary and status word;
// expanded, its input.
Rectangle {
    id: item
    objectName: "toolGroupItem"
    property int index: 1
    property string statusIcon: "ellipsis"
    property string statusColor: "warning"
    property string summary
    property string statusWord
    property string detail
    // An input too long to lay out at once, in pieces (then `detail` is empty), and the
    // part of the list in view in the item's coordinates.
    property var detailPieces: []
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    property alias expanded: header.expanded
    implicitHeight: column.implicitHeight + 14
    radius: 7
    color: Qt.rgba(KestroveTheme.workspace.r, KestroveTheme.workspace.g, KestroveTheme.workspace.b, 0.72)
    Column {
        id: column
        x: 8
        y: 7
        width: parent.width - 16
        spacing: 7
        DisclosureHeader {
            id: header
            objectName: "toolGroupItemHeader"
            width: parent.width
            Text {
                objectName: "toolGroupItemIndex"
                width: 18
                horizontalAlignment: Text.AlignRight
                text: item.index
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.dim
                anchors.verticalCenter: parent.verticalCenter
            }
            ShellIcon { symbol: item.statusIcon; size: 11; color: KestroveTheme[item.statusColor]; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: item.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                width: header.width - 140
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                color: KestroveTheme.muted
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Text {
            parent: header
            objectName: "toolGroupItemStatus"
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            text: item.statusWord
            textFormat: Text.PlainText
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
        ToolDetail { width: parent.width; text: item.detail; visible: item.expanded && item.detail.length > 0 }
        PiecedText {
            width: parent.width
            visible: item.expanded && item.detailPieces.length > 0
            pieces: item.detailPieces
            viewTop: item.viewTop - column.y - y
            viewBottom: item.viewBottom - column.y - y
            fontFamily: "monospace"
            pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.muted
        }
    }
}
