import QtQuick

// An icon tile, a title over its detail, and a trailing control at the far edge.
Item {
    id: row
    property string icon
    property string title
    property string detail
    default property alias trailing: trailingHolder.data
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(32, texts.implicitHeight, trailingHolder.childrenRect.height)
    SettingsIcon {
        id: tile
        systemName: row.icon
    }
    Column {
        id: texts
        x: tile.width + 13
        width: row.width - x - trailingHolder.width - 14
        spacing: 3
        SettingsRowTitle { text: row.title; width: parent.width; elide: Text.ElideRight }
        SettingsRowDetail { objectName: "rowDetail"; text: row.detail; width: parent.width }
    }
    Item {
        id: trailingHolder
        anchors.right: parent.right
        width: childrenRect.width
        height: childrenRect.height
    }
}
