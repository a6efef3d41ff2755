import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The chooser of photos, files and folders to attach; built the first time it is asked for.
FileChooser {
    id: chooser
    objectName: "attachmentChooser"
    required property ComposerController controller
    // Takes the keys back once something is chosen.
    required property Item field
    parent: Overlay.overlay
    anchors.centerIn: parent
    onChosen: (paths) => {
        chooser.controller.addPaths(paths)
        chooser.field.forceActiveFocus()
    }
}
