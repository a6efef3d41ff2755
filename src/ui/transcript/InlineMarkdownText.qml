import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One block's inline Markdown, already turned into escaped rich text by the presenter:
// selectable, wrapped, links handed to the presenter's check.
TextEdit {
    id: markdown
    property string html
    width: parent ? parent.width : implicitWidth
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.88)
    selectionColor: KestroveTheme.selected
    selectedTextColor: KestroveTheme.text
    font.pixelSize: KestroveTheme.fontCallout
    // Rich text that is only escaped text in its whitespace-keeping span (no styles, links,
    // breaks or entities) is shown as that text, plain: it looks the same and costs far less
    // to show again, and a streamed paragraph is shown again with every chunk. The format is
    // set before the text, not bound with it: a text set before its format changes would be
    // read in the old format. (The html is read once: each read is a new script string.)
    property bool complete: false
    function show(): void {
        const shown = html
        const open = "<span style=\"white-space: pre-wrap\">"
        const close = "</span>"
        const body = shown.length === 0 ? ""
            : shown.startsWith(open) && shown.endsWith(close)
            ? shown.slice(open.length, shown.length - close.length) : "<"
        const plain = body.indexOf("<") < 0 && body.indexOf("&") < 0
        const format = plain ? TextEdit.PlainText : TextEdit.RichText
        if (textFormat !== format) {
            // (Emptied first, so the old text is not converted to the new format; plain at
            // first, as a view made ahead is empty, so that only views of rich text change.)
            clear()
            textFormat = format
        }
        text = plain ? body : shown
    }
    onHtmlChanged: if (complete) show()
    Component.onCompleted: {
        complete = true
        show()
    }
    onLinkActivated: (link) => TranscriptState.openLink(link)
    HoverHandler { cursorShape: markdown.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
}
