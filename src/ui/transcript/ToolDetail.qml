import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// A tool call's whole input, verbatim, never wrapped: long lines scroll sideways.
Flickable {
    id: toolDetail
    property string text
    visible: text.length > 0
    height: visible ? detail.implicitHeight : 0
    contentWidth: detail.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
    TextEdit {
        id: detail
        objectName: "toolDetail"
        text: toolDetail.text
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.NoWrap
        font.family: "monospace"
        font.pixelSize: KestroveTheme.fontCaption
        color: KestroveTheme.muted
        selectionColor: KestroveTheme.selected
        // Plain text, without links: no hover events (see HoverEvents).
        HoverEvents.accepted: false
    }
}
