import QtQuick
import Kestrove.Controls

Text {
    font.pixelSize: KestroveTheme.fontCaption
    color: KestroveTheme.muted
    wrapMode: Text.Wrap
}
