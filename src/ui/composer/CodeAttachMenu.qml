import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The Code section's "+" menu; built the first time it opens.
KestroveMenu {
    id: codeMenu
    objectName: "codeAttachMenu"
    required property ChatComposer composer
    required property ComposerController controller
    KestroveMenuItem { text: "Upload Photos\u2026"; symbol: "photo.on.rectangle.angled"; onTriggered: codeMenu.composer.choosePhotos() }
    KestroveMenuItem { text: "Attach Files or Folders\u2026"; symbol: "paperclip"; onTriggered: codeMenu.composer.chooseAttachments() }
    KestroveMenuSeparator {}
    KestroveMenuSeparator {}
    KestroveMenuItem { text: DesktopText.say("Reveal Project in Finder"); symbol: "folder"; onTriggered: codeMenu.controller.revealProject() }
    KestroveMenuItem { text: "Open Project in Terminal"; symbol: "terminal"; onTriggered: codeMenu.controller.openProjectInTerminal() }
    // The workflow rows stand after the two pickers and their divider.
    readonly property KestroveMenuEntries workflowRows: KestroveMenuEntries {
        menu: codeMenu
        first: 3
        entries: codeMenu.controller.workflowRows
        onChosen: (mode) => codeMenu.controller.chooseWorkflow(mode)
    }
}
