import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// The sheet in which the user writes a project's instructions. It knows neither the model
// nor storage: the presenter sets the name, the optional context summary and the starting
// text, connects `saved` and calls open(). "Save" hands over the text exactly as edited,
// at most once per presentation; "Cancel" or any other close discards it.
KestroveDialog {
    id: editor
    objectName: "projectInstructionsEditor"
    property string projectName
    property string contextSummary
    property string instructions
    signal saved(string text)

    property bool savedOnce: false
    parent: Overlay.overlay
    width: Math.max(520, implicitWidth)
    height: Math.max(380, implicitHeight)
    title: "Instructions for " + projectName
    initialFocus: field

    onAboutToShow: {
        savedOnce = false
        field.text = instructions
    }

    contentItem: ColumnLayout {
        spacing: KestroveTheme.spacingL
        Text {
            Layout.fillWidth: true
            text: "Tell every model how to work in this project. These instructions are included when a new provider takes over or a conversation is handed off."
            wrapMode: Text.Wrap
            font.pixelSize: KestroveTheme.fontBody
            color: KestroveTheme.muted
        }
        RowLayout {
            objectName: "instructionsSummary"
            visible: editor.contextSummary.length > 0
            spacing: KestroveTheme.spacingS
            ShellIcon { symbol: "text.badge.star"; size: 11; color: KestroveTheme.acidSoft }
            Text { text: editor.contextSummary; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.acidSoft }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            background: Rectangle { radius: 9; color: KestroveTheme.workspace; border.color: KestroveTheme.line; border.width: 1 }
            KestroveTextArea {
                id: field
                objectName: "projectInstructionsField"
                Accessible.name: "Project instructions"
                padding: 9
                font.pixelSize: KestroveTheme.fontCallout
                color: KestroveTheme.text
                wrapMode: TextEdit.Wrap
                background: null
                textFormat: TextEdit.PlainText
            }
        }
    }
    footer: KestroveDialogButtons {
        KestroveDialogButton {
            objectName: "instructionsCancelButton"
            text: "Cancel"
            compact: true
            role: DialogRole.Reject
        }
        KestroveDialogButton {
            objectName: "instructionsSaveButton"
            text: "Save"
            prominent: true
            compact: true
            role: DialogRole.Accept
        }
    }
    onAccepted: save()
    function save() {
        if (savedOnce)
            return
        savedOnce = true
        editor.saved(field.text)
        close()
    }
    Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter"]; enabled: editor.visible; onActivated: editor.accept() }
}
