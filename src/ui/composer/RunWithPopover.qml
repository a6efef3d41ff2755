import QtQuick
import QtQuick.Controls
import Kestrove.Shell

// The run-with popover (routing mode, provider, model, effort); its content belongs to
// the composer's own views.
Popup {
    objectName: "runWithPopover"
    width: 320
    height: 200
    background: Rectangle { radius: 10; color: KestroveTheme.panelRaised; border.color: KestroveTheme.lineBright }
}
