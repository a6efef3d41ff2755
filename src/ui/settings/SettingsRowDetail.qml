import QtQuick
import Kestrove.Shell

Text {
    font.pixelSize: 11
    color: KestroveTheme.muted
    wrapMode: Text.Wrap
}
