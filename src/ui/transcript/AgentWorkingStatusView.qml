import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// The live status of a working agent, redrawn by the shared one-second tick: who works,
// for how long, and whether it has gone quiet (a warning after ten minutes).
Row {
    id: status
    objectName: "agentWorkingStatus"
    // The line's texts and colours, as the presenter composes them for the current tick.
    // The local presenter or a host task's.
    property TranscriptPresenterBase presenter: TranscriptState
    readonly property workingLine line: presenter.workingLine
    spacing: 9
    // The presenter's clock runs while this line is shown: the list keeps the line in its
    // footer, hidden while no agent works, and a hidden line's tick would only redo its
    // texts once a second, in the middle of whatever the window is drawing then.
    property TranscriptPresenterBase watched: null
    function watch(on: bool): void {
        if (on === (watched !== null))
            return
        if (on) {
            watched = presenter
            watched.watchSeconds(true)
        } else {
            watched.watchSeconds(false)
            watched = null
        }
    }
    onVisibleChanged: watch(visible)
    Component.onCompleted: watch(visible)
    Component.onDestruction: watch(false)

    Item {
        width: 16
        height: 16
        ShellIcon {
            anchors.centerIn: parent
            visible: status.line.quietLevel === 2
            symbol: "exclamationmark.triangle.fill"
            size: 11
            color: KestroveTheme.warning
        }
        // A small turning arc in the acid tone.
        Canvas {
            id: spinner
            objectName: "workingSpinner"
            anchors.centerIn: parent
            visible: status.line.quietLevel !== 2
            width: 12
            height: 12
            onPaint: {
                // `var`, not `let` or `const`, which Qt 6.4's QML compiler cannot compile.
                var ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 1.6
                ctx.strokeStyle = KestroveTheme.acid
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 1, 0, Math.PI * 1.5)
                ctx.stroke()
            }
            RotationAnimator on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: spinner.visible }
        }
    }
    Column {
        spacing: 3
        Text {
            objectName: "workingTitle"
            text: status.line.title
            textFormat: Text.PlainText
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.Medium
            color: KestroveTheme.muted
        }
        Row {
            spacing: KestroveTheme.spacingS
            Text { objectName: "workingRunning"; text: status.line.running; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
            Text { objectName: "workingActivity"; text: status.line.activityMark; textFormat: Text.PlainText; font.family: "monospace"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme[status.line.activityMarkColor] }
            Text {
                objectName: "workingQuiet"
                visible: text.length > 0
                text: status.line.quietLabel
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                color: status.line.quietLabelColor ? KestroveTheme[status.line.quietLabelColor] : KestroveTheme.dim
            }
        }
    }
}
