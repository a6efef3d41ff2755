import QtQuick
import Kestrove.Controls

// The outline a FocusRing shows, filling it (3 points outside the background it marks).
Rectangle {
    readonly property real cornerRadius: (parent as FocusRing)?.cornerRadius ?? 0
    anchors.fill: parent
    radius: cornerRadius > 0 ? cornerRadius + 3 : 0
    color: "transparent"
    border.width: 2
    border.color: KestroveTheme.acidSoft
}
