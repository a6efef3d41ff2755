import QtQuick

// A soft shadow under a floating surface (menu, popover, dialog): rounded rings of rising
// size and falling opacity behind the surface's outline, drawn without a shader so it
// costs the same on every backend. Fills its parent; `radius` is the surface's.
Item {
    id: shadow
    property real radius: 10
    property real spread: 14
    property real strength: 0.5
    property real offsetY: 4
    anchors.fill: parent
    z: -1
    Repeater {
        model: 7
        Rectangle {
            required property int index
            readonly property real grow: shadow.spread * (index + 1) / 7
            x: -grow
            y: -grow + shadow.offsetY
            width: shadow.width + 2 * grow
            height: shadow.height + 2 * grow
            radius: shadow.radius + grow
            color: "black"
            opacity: shadow.strength * 0.22 * Math.pow(1 - index / 7, 2)
        }
    }
}
