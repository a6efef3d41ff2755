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
    readonly property int steps: 7
    // The rings are made the first time the surface shows: a closed menu or popover (most
    // of them, at start-up) never needs them.
    property bool shown: false
    onVisibleChanged: if (visible) shown = true
    Component.onCompleted: if (visible) shown = true
    readonly property var rings: {
        const list = []
        if (!shown)
            return list
        for (let i = 0; i < steps; ++i) {
            const grow = spread * (i + 1) / steps
            list.push({ grow: grow, radius: radius + grow,
                        opacity: strength * 0.22 * Math.pow(1 - i / steps, 2) })
        }
        return list
    }
    anchors.fill: parent
    z: -1
    Repeater {
        model: shadow.rings
        Rectangle {
            required property var modelData
            anchors.fill: parent
            anchors.leftMargin: -modelData.grow
            anchors.rightMargin: -modelData.grow
            anchors.topMargin: -modelData.grow + 4
            anchors.bottomMargin: -modelData.grow - 4
            radius: modelData.radius
            color: "black"
            opacity: modelData.opacity
        }
    }
}
