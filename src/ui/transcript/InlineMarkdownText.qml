import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One block's inline Markdown, already turned into escaped rich text by the presenter:
// selectable, wrapped, links handed to the presenter's check. A streamed chunk that only
// lengthens the last plain run is appended to the text shown (see StreamedRichText).
TextEdit {
    id: markdown
    property string html
    // The rich text the edit shows.
    property string shownHtml
    onHtmlChanged: {
        StreamedRichText.show(markdown, shownHtml, html)
        shownHtml = html
    }
    width: parent ? parent.width : implicitWidth
    textFormat: TextEdit.RichText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.88)
    selectionColor: KestroveTheme.selected
    selectedTextColor: KestroveTheme.text
    font.pixelSize: KestroveTheme.fontCallout
    onLinkActivated: (link) => TranscriptState.openLink(link)
    HoverHandler { cursorShape: markdown.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor }
}
