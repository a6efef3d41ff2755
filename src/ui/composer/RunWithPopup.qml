import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The composer's provider, model and effort popover; built the first time it opens.
KestrovePopover {
    id: popup
    objectName: "runWithPopup"
    required property ComposerController controller
    y: -implicitHeight - 8
    onClosed: popup.controller.showRunWith = false
    contentItem: RunWithPopover {
        controls: popup.controller.runControls
        showUsage: popup.controller.showUsage
        onToggleUsage: popup.controller.showUsage = !popup.controller.showUsage
    }
}
