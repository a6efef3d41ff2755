import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// A tool call's status badge: its symbol on a circle of its colour at 12 %.
Rectangle {
    id: badge
    property string symbol: "ellipsis"
    property string tint: "warning"
    readonly property color tintColor: KestroveTheme[tint]
    width: 18
    height: 18
    radius: 9
    color: Qt.rgba(tintColor.r, tintColor.g, tintColor.b, 0.12)
    ShellIcon { anchors.centerIn: parent; symbol: badge.symbol; size: 11; color: badge.tintColor }
}
