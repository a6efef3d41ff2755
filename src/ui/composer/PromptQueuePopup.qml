import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The composer's queued prompts; built the first time they are shown.
KestrovePopover {
    id: popup
    objectName: "queuePopup"
    required property ComposerController controller
    y: -implicitHeight - 8
    width: 340
    padding: 10
    onClosed: popup.controller.showQueue = false
    contentItem: PromptQueuePanel { queue: popup.controller.queue }
}
