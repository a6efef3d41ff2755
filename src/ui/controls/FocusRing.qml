import QtQuick
import QtQuick.Templates as T
import Kestrove.Controls

// The keyboard's mark: an outline just outside a control's background while the control has
// the focus from the keyboard (Tab, Shift+Tab), never from a click. It goes inside the
// background and follows its corners, a hairline apart from it so that it still shows
// around an accent-filled button. A menu or dialog opened from the keyboard hands the
// focus back when it closes; the control then still wears the mark, as the keys are still
// its own.
Rectangle {
    property bool shown
    property real cornerRadius
    // The control this mark belongs to: the nearest item up the tree that is a control.
    readonly property T.Control control: {
        var item = parent
        while (item && (item as T.Control) === null)
            item = item.parent
        return item as T.Control
    }
    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius > 0 ? cornerRadius + 3 : 0
    color: "transparent"
    border.width: 2
    border.color: KestroveTheme.acidSoft
    visible: shown || (control !== null && control.activeFocus && control.focusReason === Qt.PopupFocusReason)
}
