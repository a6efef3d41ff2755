import QtQuick
import Kestrove.Shell

// A hint under a field: wraps, never cut. `colorName` is a theme colour.
Text {
    property string colorName: "muted"
    width: parent ? parent.width : implicitWidth
    font.pixelSize: 11
    wrapMode: Text.Wrap
    color: KestroveTheme[colorName]
}
