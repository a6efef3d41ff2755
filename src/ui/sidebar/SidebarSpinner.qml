import QtQuick
import Kestrove.Shell

// A small indeterminate spinner: an arc that turns while it is shown.
Item {
    id: spinner
    property color tint: KestroveTheme.acid
    implicitWidth: 12
    implicitHeight: 12
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: Qt.rgba(spinner.tint.r, spinner.tint.g, spinner.tint.b, 0.25)
    }
    Item {
        id: arm
        anchors.fill: parent
        Rectangle {
            x: (parent.width - width) / 2
            y: 0
            width: 3
            height: 3
            radius: 1.5
            color: spinner.tint
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
