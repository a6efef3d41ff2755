import QtQuick
import Kestrove.Shell

// A runtime's executable path: typed (stored on every keystroke) or chosen.
Column {
    id: field
    property string title: "Executable"
    property string placeholder
    property string path
    signal edited(string text)
    signal choose()
    spacing: 6
    SettingsFieldLabel { text: field.title }
    Row {
        width: field.width
        spacing: 8
        KestroveTextField {
            objectName: "executablePathField"
            width: parent.width - 38
            placeholderText: field.placeholder
            text: field.path
            onTextEdited: field.edited(text)
        }
        KestroveSquareButton {
            objectName: "chooseExecutableButton"
            symbol: "folder"
            help: "Choose executable"
            onClicked: field.choose()
        }
    }
}
