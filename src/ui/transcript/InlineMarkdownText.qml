import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// One block's inline Markdown, already turned into escaped rich text by the presenter:
// selectable, wrapped, links handed to the presenter's check.
TextEdit {
    id: markdown
    // Held by the C++ object that shows it: a property declared here would keep a script
    // copy of the text, made anew for every streamed chunk and left to the garbage collector.
    property alias html: shownText.html
    // Shown as plain text when the rich text is only escaped text (plain at first, so that
    // only the views of real markup change format); it also sets the mouse cursor, the
    // pointing hand over a link. Declared first: given its view before the view's font and
    // wrapping, it keeps the view's document from being laid out for each of them.
    readonly property InlineTextShown shown: InlineTextShown {
        id: shownText
        target: markdown
    }
    width: parent ? parent.width : implicitWidth
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: KestroveTheme.proseText
    selectionColor: KestroveTheme.selected
    selectedTextColor: KestroveTheme.text
    font.pixelSize: KestroveTheme.fontCallout
    onLinkActivated: (link) => TranscriptState.openLink(link)
}
