import QtQuick
import QtQuick.Controls.impl
import Kestrove.Shell

// An icon named by its symbol name, drawn from the desktop theme in one colour.
IconImage {
    property string symbol
    property real size: 14
    name: ShellIcons.name(symbol)
    sourceSize: Qt.size(size, size)
    width: size
    height: size
    color: KestroveTheme.muted
}
