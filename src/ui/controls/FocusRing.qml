import QtQuick
import Kestrove.Controls

// The keyboard's mark: an outline just outside a control's background while the control has
// the focus from the keyboard (Tab, Shift+Tab), never from a click. It goes inside the
// background and follows its corners.
Rectangle {
    property bool shown
    property real cornerRadius
    anchors.fill: parent
    anchors.margins: -2
    radius: cornerRadius > 0 ? cornerRadius + 2 : 0
    color: "transparent"
    border.width: 2
    border.color: KestroveTheme.acidSoft
    visible: shown
}
