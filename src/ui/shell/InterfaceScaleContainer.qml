import QtQuick

// Zooms its content by `zoom`: the content is laid out at its parent's size divided by the
// zoom, then magnified from the top-left corner to fill the parent exactly. One item, sized and
// scaled itself, rather than a frame that fills the parent and holds a scaled item: Qt's hover
// check, run on every frame in which an item changed, maps the pointer into each item between
// the window and the one under the pointer, so every level of the window's tree costs it on
// each frame.
Item {
    id: container
    objectName: "scaledContent"
    property real zoom: 1
    width: parent ? parent.width / zoom : 0
    height: parent ? parent.height / zoom : 0
    transformOrigin: Item.TopLeft
    scale: zoom
    clip: true
}
