import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Shell

// Edits the instructions every model receives in one project. The presenter sets the
// three texts, connects `saved` and opens it; `saved` comes at most once per opening.
Dialog {
    id: editor
    objectName: "projectInstructionsEditor"
    property string projectName
    property string contextSummary
    property string instructions
    signal saved(string text)

    property bool savedOnce: false
    modal: true
    width: 520
    title: "Project Instructions"
    onAboutToShow: {
        savedOnce = false
        field.text = instructions
    }
    background: Rectangle { color: KestroveTheme.panelRaised; radius: 12; border.color: KestroveTheme.line }
    contentItem: ColumnLayout {
        spacing: 10
        Text {
            text: editor.projectName
            textFormat: Text.PlainText
            color: KestroveTheme.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Text {
            visible: editor.contextSummary.length > 0
            text: editor.contextSummary
            textFormat: Text.PlainText
            color: KestroveTheme.muted
            font.pixelSize: 11
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            background: Rectangle { color: KestroveTheme.workspace; radius: 8; border.color: KestroveTheme.line }
            TextArea {
                id: field
                objectName: "projectInstructionsField"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: KestroveTheme.text
                font.pixelSize: 13
                background: null
            }
        }
    }
    footer: DialogButtonBox {
        Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button {
            objectName: "projectInstructionsSave"
            text: "Save"
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: {
        if (savedOnce)
            return
        savedOnce = true
        editor.saved(field.text)
    }
}
