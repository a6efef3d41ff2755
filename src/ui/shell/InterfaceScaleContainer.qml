import QtQuick

// Zooms its content by `scale`: the content is laid out at the window's size divided by
// the scale, then magnified from the top-left corner to fill the window exactly.
Item {
    id: container
    property real zoom: 1
    default property alias content: inner.data
    readonly property alias contentItem: inner
    clip: true
    Item {
        id: inner
        objectName: "scaledContent"
        width: container.width / container.zoom
        height: container.height / container.zoom
        transformOrigin: Item.TopLeft
        scale: container.zoom
    }
}
