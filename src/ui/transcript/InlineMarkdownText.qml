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
    width: parent ? parent.width : implicitWidth
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    color: KestroveTheme.proseText
    selectionColor: KestroveTheme.selected
    selectedTextColor: KestroveTheme.text
    font.pixelSize: KestroveTheme.fontCallout
    // Shown as plain text when the rich text is only escaped text (plain at first, so that
    // only the views of real markup change format); it also sets the mouse cursor, the
    // pointing hand over a link.
    readonly property InlineTextShown shown: InlineTextShown {
        id: shownText
        target: markdown
    }
    onLinkActivated: (link) => TranscriptState.openLink(link)
}
