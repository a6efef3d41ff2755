import QtQuick
import Kestrove.Shell

// The caption above a form field.
Text {
    font.pixelSize: 11
    font.weight: Font.DemiBold
    color: KestroveTheme.muted
}
