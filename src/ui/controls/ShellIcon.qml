import QtQuick
import QtQuick.Controls.impl
import Kestrove.Controls

// An icon named by its symbol name, drawn from the desktop theme in one colour.
IconImage {
    property string symbol
    property real size: 14
    name: ShellIcons.name(symbol)
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    color: KestroveTheme.muted
}
