import QtQuick
import QtQuick.Dialogs

// The desktop's open dialog for one file to preview.
FileDialog {
    id: chooser
    signal chosen(url file)
    title: "Choose a file to preview"
    acceptLabel: "Preview"
    fileMode: FileDialog.OpenFile
    function startIn(folder) {
        if (folder.length > 0)
            currentFolder = "file://" + folder
        open()
    }
    onAccepted: chosen(selectedFile)
}
