import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// The label row of a disclosure group: its content, then the indicator that flips it.
BareButton {
    id: header
    property bool expanded: false
    default property alias content: row.data
    implicitHeight: Math.max(18, row.implicitHeight)
    onClicked: expanded = !expanded
    contentItem: Item {
        Row {
            id: row
            anchors.left: parent.left
            anchors.right: chevron.left
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: KestroveTheme.spacingM
        }
        ShellIcon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            symbol: header.expanded ? "chevron.down" : "chevron.right"
            size: 10
            color: KestroveTheme.dim
        }
    }
}
