import QtQuick
import Kestrove.Controls
import Kestrove.Common

// The toolbar pill's run-with popover, `below` the pill's top; built the first time it
// opens, so that its types load then rather than with the toolbar. The pill follows its
// closing and its usage toggle.
KestrovePopover {
    id: popup
    objectName: "pillRunWithPopup"
    property real below
    property bool showUsage
    signal toggleUsage()
    y: below
    contentItem: RunWithPopover {
        controls: TranscriptState.runControls
        showUsage: popup.showUsage
        onToggleUsage: popup.toggleUsage()
    }
}
