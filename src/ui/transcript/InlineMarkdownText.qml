import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One block's inline Markdown, already turned into escaped rich text by the presenter:
// selectable, wrapped, links handed to the presenter's check.
TextEdit {
    id: markdown
    property string html
    width: parent ? parent.width : implicitWidth
    text: html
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
