import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The project's instructions sheet, as the composer opens it; built the first time it is asked for.
ProjectInstructionsEditor {
    id: editor
    required property ComposerController controller
    parent: Overlay.overlay
    anchors.centerIn: parent
    projectName: editor.controller.projectName
    contextSummary: editor.controller.contextSummary
    onSaved: (text) => editor.controller.saveProjectInstructions(text)
    onClosed: editor.controller.showProjectInstructions = false
}
