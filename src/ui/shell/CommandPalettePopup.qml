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
    // Within the view below its top, in a short window or at a large interface size too.
    // As tall as the sheet asks (less with nothing found).
    height: Math.min(paletteView.implicitHeight, parent.height - y - 16)
    padding: 0
    x: (parent.width - width) / 2
    y: 60
    // Zoomed with the window's content, so it sits centred in it at every size.
    transformOrigin: Popup.TopLeft
    onAboutToShow: scale = KestroveTheme.zoomOf(parent)
    onClosed: ShellState.panels.commandPaletteVisible = false
    background: null
    contentItem: CommandPaletteView {
        id: paletteView
        shown: palette.visible
        appModel: ShellState.model
        remote: ShellState.remote
        panels: ShellState.panels
        onChooseProjectRequested: ShellState.navigation.chooseProject()
    }
}
