import QtQuick
import Kestrove.Controls

// The caption above a form field.
Text {
    font.pixelSize: KestroveTheme.fontCaption
    font.weight: Font.DemiBold
    color: KestroveTheme.muted
}
