import QtQuick
import Kestrove.Controls

// The one rounded panel: a panel fill and a one-point outline around a column of content
// that stacks top to bottom. The regular card (settings pages) has 16 points of padding,
// 14 between items and a 13-point radius, and takes its parent's width; `compact` (the
// inspector) has 11, 10 and 9. `accent` outlines it in the soft accent.
Rectangle {
    id: card
    property bool accent: false
    property bool compact: false
    property real padding: compact ? 11 : 16
    property real spacing: compact ? 10 : 14
    default property alias content: stack.data
    width: !compact && parent ? parent.width : implicitWidth
    implicitHeight: stack.implicitHeight + 2 * padding
    radius: compact ? 9 : 13
    color: KestroveTheme.panel
    border.width: 1
    border.color: accent ? Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.34)
                         : KestroveTheme.line
    Column {
        id: stack
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}
