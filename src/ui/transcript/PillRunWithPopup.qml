import QtQuick
import Kestrove.Controls
import Kestrove.Common

// The toolbar pill's run-with popover, below the pill; built the first time it opens, so
// that its types load then rather than with the toolbar.
KestrovePopover {
    id: popup
    objectName: "pillRunWithPopup"
    required property ProviderStatusPill pill
    y: pill.height + 4
    onClosed: popup.pill.showRunWith = false
    contentItem: RunWithPopover {
        controls: TranscriptState.runControls
        showUsage: popup.pill.showUsage
        onToggleUsage: popup.pill.showUsage = !popup.pill.showUsage
    }
}
