pragma ComponentBehavior: Bound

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
    anchors.fill: parent
    z: -1
    Repeater {
        model: shadow.shown ? shadow.steps : 0
        Rectangle {
            required property int index
            readonly property real grow: shadow.spread * (index + 1) / shadow.steps
            readonly property real fade: 1 - index / shadow.steps
            anchors.fill: parent
            anchors.leftMargin: -grow
            anchors.rightMargin: -grow
            anchors.topMargin: -grow + 4
            anchors.bottomMargin: -grow - 4
            radius: shadow.radius + grow
            color: "black"
            opacity: shadow.strength * 0.22 * fade * fade
        }
    }
}
