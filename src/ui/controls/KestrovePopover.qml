import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The one popover: a floating surface with a shadow that takes the keyboard focus while
// open. Escape closes it through a shortcut of its own rather than the popup's close
// policy, because a popup that closes on Escape blocks every shortcut of the window while
// it is open; this way the window's shortcuts stay live. It is kept 8 points inside the
// window.
Popup {
    id: popover
    focus: true
    margins: 8
    padding: 0
    closePolicy: Popup.CloseOnPressOutside
    background: KestroveSurface { radius: 12 }
    Overlay.modal: KestroveBackdrop {}
    // Zoomed with the view it opens from, growing from the corner its place is given for.
    transformOrigin: Popup.TopLeft
    onAboutToShow: scale = KestroveTheme.zoomOf(parent)
    // Two popovers open at once (one opened from the other) both close on Escape.
    property Shortcut escapeShortcut: Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: popover.opened
        onActivated: popover.close()
        onActivatedAmbiguously: popover.close()
    }
}
