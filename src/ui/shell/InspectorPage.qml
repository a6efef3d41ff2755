import QtQuick
import Kestrove.Inspector
import Kestrove.Shell

// The task inspector, loaded by URL so that its types (tabs, sheets, the file dialog) load
// the first time it shows rather than with the conversation pane.
TaskContextPanel {
    appModel: ShellState.model
    panels: ShellState.panels
}
