import QtQuick
import Kestrove.Shell

// A rounded panel whose children stack top to bottom; `accent` outlines it in the soft accent.
Item {
    id: card
    property bool accent: false
    default property alias content: stack.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: stack.implicitHeight + 32
    Rectangle {
        anchors.fill: parent
        radius: 13
        color: KestroveTheme.panel
        border.width: 1
        border.color: card.accent ? Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.34) : KestroveTheme.line
    }
    Column {
        id: stack
        x: 16
        y: 16
        width: card.width - 32
        spacing: 14
    }
}
