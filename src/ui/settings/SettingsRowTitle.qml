import QtQuick
import Kestrove.Controls

Text {
    font.pixelSize: KestroveTheme.fontBody
    font.weight: Font.DemiBold
    color: KestroveTheme.text
}
