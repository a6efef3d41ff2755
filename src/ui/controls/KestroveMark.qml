import QtQuick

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
    // Painted, not a shape: a shape's edges are smoothed only through a multisampled layer,
    // which a high-density screen's grab draws cut off.
    component Sparkle: Canvas {
        id: star
        required property real unit
        property real w
        property real h
        property real dx
        property real dy
        width: w * unit
        height: h * unit
        x: (unit - width) / 2 + dx * unit
        y: (unit - height) / 2 + dy * unit
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var cx = width / 2
            var cy = height / 2
            var kx = 0.14 * width
            var ky = 0.14 * height
            ctx.fillStyle = Qt.rgba(0.043, 0.047, 0.043, 1)
            ctx.beginPath()
            ctx.moveTo(cx, 0)
            ctx.bezierCurveTo(cx, cy - ky, cx + kx, cy, width, cy)
            ctx.bezierCurveTo(cx + kx, cy, cx, cy + ky, cx, height)
            ctx.bezierCurveTo(cx, cy + ky, cx - kx, cy, 0, cy)
            ctx.bezierCurveTo(cx - kx, cy, cx, cy - ky, cx, 0)
            ctx.closePath()
            ctx.fill()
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
