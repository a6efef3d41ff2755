import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Palette
import Kestrove.Shell

// The command palette's sheet, loaded by URL the first time it is asked for; its parent is
// the loader, which covers the root view.
Popup {
    id: palette
    objectName: "commandPalette"
    modal: true
    Overlay.modal: KestroveBackdrop {}
    width: 560
    height: 500
    padding: 0
    x: (parent.width - width) / 2
    y: 60
    onClosed: ShellState.model.commandPaletteVisible = false
    background: null
    contentItem: CommandPaletteView {
        shown: palette.visible
        appModel: ShellState.model
        remote: ShellState.remote
        onChooseProjectRequested: ShellState.chooseProject()
    }
}
