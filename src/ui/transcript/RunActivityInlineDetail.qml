import QtQuick
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// A run in one line for lists, redrawn by the shared fifteen-second tick. The caller's
// font and colour apply; only the quiet mark is coloured.
Row {
    id: detail
    objectName: "runActivityInlineDetail"
    property string prefix
    property string statusLabel
    property date startedAt
    property date lastActivityAt
    property bool isActive: false
    property font font
    property color color: KestroveTheme.muted
    readonly property runInlineDetail parts: TranscriptState.inlineDetail(prefix, statusLabel, startedAt, lastActivityAt, isActive, TranscriptState.slowNow)
    spacing: 3
    clip: true
    Component.onCompleted: TranscriptState.watchQuarterMinutes(true)
    Component.onDestruction: TranscriptState.watchQuarterMinutes(false)

    Text { text: detail.parts.summary; textFormat: Text.PlainText; font: detail.font; color: detail.color; elide: Text.ElideRight }
    Text { visible: text.length > 0; text: detail.parts.elapsed; textFormat: Text.PlainText; font: detail.font; color: detail.color }
    Text { visible: text.length > 0; text: detail.parts.quietMark; textFormat: Text.PlainText; font: detail.font; color: KestroveTheme.warning }
}
