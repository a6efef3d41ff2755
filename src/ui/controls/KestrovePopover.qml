import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The one popover: a floating surface with a shadow that takes the keyboard focus while
// open, so Escape closes it and the window's shortcuts stay live behind it. It is kept
// 8 points inside the window.
Popup {
    id: popover
    focus: true
    margins: 8
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: KestroveSurface { radius: 12 }
    Overlay.modal: KestroveBackdrop {}
}
