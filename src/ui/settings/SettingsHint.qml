import QtQuick
import Kestrove.Controls

// A hint under a field: wraps, never cut. `colorName` is a theme colour.
Text {
    property string colorName: "muted"
    width: parent ? parent.width : implicitWidth
    font.pixelSize: KestroveTheme.fontCaption
    wrapMode: Text.Wrap
    color: KestroveTheme[colorName]
}
