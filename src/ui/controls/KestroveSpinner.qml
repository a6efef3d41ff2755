import QtQuick
import Kestrove.Controls

// The one small progress mark, in the accent colour. The variant "arc" (16 points) is a
// turning open ring, or, with a `progress` between 0 and 1, a ring filled that far; "thin"
// (12 points) is the same arc drawn finer; "dot" (12 points) is a faint ring with a dot
// turning on it, in `tint`.
Item {
    id: spinner
    property string variant: "arc"
    property color tint: KestroveTheme.acid
    property bool running: visible
    property var progress: undefined
    readonly property bool determinate: progress !== undefined && progress !== null
    implicitWidth: variant === "arc" ? 16 : 12
    implicitHeight: implicitWidth

    Canvas {
        id: ring
        readonly property bool thin: spinner.variant === "thin"
        anchors.fill: parent
        visible: spinner.variant !== "dot"
        Connections {
            target: spinner
            function onProgressChanged() { ring.requestPaint() }
        }
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = thin ? 1.6 : 2
            ctx.strokeStyle = spinner.tint
            if (!thin)
                ctx.lineCap = "round"
            ctx.beginPath()
            var r = Math.min(width, height) / 2 - (thin ? 1 : 1.5)
            if (spinner.determinate) {
                ctx.globalAlpha = 0.25
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2)
                ctx.stroke()
                ctx.globalAlpha = 1
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2,
                        -Math.PI / 2 + Math.PI * 2 * Math.max(0, Math.min(1, spinner.progress)))
                ctx.stroke()
                return
            }
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: ring.visible && spinner.running && !spinner.determinate
        }
    }

    Item {
        id: dot
        anchors.fill: parent
        visible: spinner.variant === "dot"
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: Qt.rgba(spinner.tint.r, spinner.tint.g, spinner.tint.b, 0.25)
        }
        Item {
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
                running: dot.visible && spinner.running
            }
        }
    }
}
