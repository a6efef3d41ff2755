import QtQuick
import Kestrove.Controls

// The inspector's section title: upper-case words in the dim monospaced style.
Text {
    textFormat: Text.PlainText
    color: KestroveTheme.dim
    font.pixelSize: KestroveTheme.fontCaption
    font.weight: Font.DemiBold
    font.family: "monospace"
    font.letterSpacing: 1
}
