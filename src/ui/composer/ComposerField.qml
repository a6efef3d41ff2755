import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Common
import Kestrove.Controls

// The prompt field: one to eight lines, then it scrolls. Its controller holds the text and
// the placeholder and decides what Return does (`handleReturn`). Like any text field, it lets
// Tab move on.
ScrollView {
    id: scroll
    required property ComposerInput controller
    readonly property alias field: area

    // One to eight lines, then it scrolls.
    implicitHeight: Math.min(area.implicitHeight, area.font.pixelSize * 1.35 * 8 + 6)

    KestroveTextArea {
        id: area
        objectName: "composerField"
        // Text put in from outside (the draft of the conversation opened, a prompt to edit,
        // dictation) leaves the cursor at its end, ready to go on typing.
        Component.onCompleted: area.takeText()
        function takeText() {
            if (area.text === scroll.controller.text)
                return
            area.text = scroll.controller.text
            area.cursorPosition = area.length
        }
        Connections {
            target: scroll.controller
            function onTextChanged() { area.takeText() }
        }
        onTextChanged: scroll.controller.text = text
        placeholderText: scroll.controller.placeholder
        placeholderTextColor: KestroveTheme.dim
        color: KestroveTheme.text
        selectionColor: KestroveTheme.selected
        font.pixelSize: 13
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.Wrap
        leftPadding: 4
        rightPadding: 4
        topPadding: 3
        bottomPadding: 3
        background: null
        Keys.onReturnPressed: (event) => { event.accepted = scroll.controller.handleReturn(event.modifiers, area.inputMethodComposing) }
        Keys.onEnterPressed: (event) => { event.accepted = scroll.controller.handleReturn(event.modifiers, area.inputMethodComposing) }
    }
}
