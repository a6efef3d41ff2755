import QtQuick
import Kestrove.Controls

// A runtime's executable path: typed (stored on every keystroke) or chosen.
Column {
    id: field
    property string title: "Executable"
    property string placeholder
    property string path
    signal edited(string text)
    signal choose()
    spacing: KestroveTheme.spacingS
    SettingsFieldLabel { text: field.title }
    Row {
        width: field.width
        spacing: KestroveTheme.spacingM
        KestroveTextField {
            objectName: "executablePathField"
            width: parent.width - 38
            placeholderText: field.placeholder
            text: field.path
            onTextEdited: field.edited(text)
        }
        IconButton {
            objectName: "chooseExecutableButton"
            variant: "square"
            symbol: "folder"
            help: "Choose executable"
            onClicked: field.choose()
        }
    }
}
