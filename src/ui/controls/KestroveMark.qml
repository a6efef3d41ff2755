import QtQuick
import QtQuick.Shapes

// The brand mark: three stacked cards and two four-pointed stars, optionally on a tile.
Item {
    id: mark
    property real size: 46
    property bool includesBackground: true
    width: size
    height: size
    Accessible.ignored: true

    // The pieces are sized in units of the mark's side, which each is given.
    component Card: Rectangle {
        required property real unit
        property real dx
        property real dy
        width: 0.58 * unit
        height: 0.54 * unit
        radius: 0.095 * unit
        x: (unit - width) / 2 + dx * unit
        y: (unit - height) / 2 + dy * unit
    }
    component Sparkle: Shape {
        id: star
        required property real unit
        property real w
        property real h
        property real dx
        property real dy
        readonly property real cx: width / 2
        readonly property real cy: height / 2
        readonly property real kx: 0.14 * width
        readonly property real ky: 0.14 * height
        width: w * unit
        height: h * unit
        x: (unit - width) / 2 + dx * unit
        y: (unit - height) / 2 + dy * unit
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeWidth: -1
            fillColor: Qt.rgba(0.043, 0.047, 0.043, 1)
            startX: star.cx; startY: 0
            PathCubic { x: star.width; y: star.cy; control1X: star.cx; control1Y: star.cy - star.ky; control2X: star.cx + star.kx; control2Y: star.cy }
            PathCubic { x: star.cx; y: star.height; control1X: star.cx + star.kx; control1Y: star.cy; control2X: star.cx; control2Y: star.cy + star.ky }
            PathCubic { x: 0; y: star.cy; control1X: star.cx; control1Y: star.cy + star.ky; control2X: star.cx - star.kx; control2Y: star.cy }
            PathCubic { x: star.cx; y: 0; control1X: star.cx - star.kx; control1Y: star.cy; control2X: star.cx; control2Y: star.cy - star.ky }
        }
    }

    Rectangle {
        visible: mark.includesBackground
        anchors.fill: parent
        radius: 0.22 * mark.size
        color: Qt.rgba(0.043, 0.047, 0.043, 1)
    }
    Card { unit: mark.size; dx: 0.14; dy: -0.14; color: Qt.rgba(0.545, 0.561, 0.518, 1) }
    Card { unit: mark.size; dx: 0; dy: 0; color: Qt.rgba(0.851, 1.0, 0.388, 1) }
    Card { unit: mark.size; dx: -0.14; dy: 0.14; color: Qt.rgba(0.945, 0.945, 0.922, 1) }
    Sparkle { unit: mark.size; w: 0.22; h: 0.30; dx: -0.2; dy: 0.1 }
    Sparkle { unit: mark.size; w: 0.11; h: 0.16; dx: -0.03; dy: 0.04 }
}
