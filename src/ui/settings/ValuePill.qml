import QtQuick
import Kestrove.Controls

// A small value capsule, in the soft accent or, as a warning, in the warning colour.
Rectangle {
    id: pill
    property string text
    property bool warning: false
    readonly property color tint: warning ? KestroveTheme.warning : KestroveTheme.acidSoft
    implicitWidth: label.implicitWidth + 16
    width: implicitWidth
    height: 24
    radius: 12
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    Text {
        id: label
        anchors.centerIn: parent
        text: pill.text
        font.pixelSize: KestroveTheme.fontCaption
        font.weight: Font.DemiBold
        color: pill.tint
    }
}
