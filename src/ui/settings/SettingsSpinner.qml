import QtQuick
import Kestrove.Shell

// A small progress mark in the accent colour: a turning open ring, or, with a `progress`
// between 0 and 1, a ring filled that far.
Item {
    id: spinner
    property bool running: visible
    property var progress: undefined
    readonly property bool determinate: progress !== undefined && progress !== null
    onProgressChanged: ring.requestPaint()
    implicitWidth: 16
    implicitHeight: 16
    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.strokeStyle = KestroveTheme.acid
            ctx.lineCap = "round"
            ctx.beginPath()
            const r = Math.min(width, height) / 2 - 1.5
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
        rotation: 0
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && !spinner.determinate
        }
    }
}
