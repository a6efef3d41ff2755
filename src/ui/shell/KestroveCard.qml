import QtQuick
import Kestrove.Shell

// The standard rounded panel: a panel fill with a one-point border drawn over the content.
Item {
    id: card
    required property real cornerRadius
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: KestroveTheme.panel
    }
    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        radius: card.cornerRadius
        color: "transparent"
        border.color: KestroveTheme.line
        border.width: 1
    }
}
