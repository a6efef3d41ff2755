import QtQuick
import QtQuick.Controls.impl
import Kestrove.Controls

// An icon named by its symbol name, drawn from the desktop theme in one colour.
IconImage {
    property string symbol
    // The theme icon drawn: the symbol's, unless a caller names one (a menu row's `icon.name`).
    property string iconName: ShellIcons.name(symbol)
    property real size: 14
    // Drawn only while shown: rows and banners carry many icons that are hidden at first.
    source: visible ? ShellIcons.source(iconName) : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    color: KestroveTheme.muted
}
