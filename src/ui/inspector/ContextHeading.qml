import QtQuick
import Kestrove.Shell

// The inspector's section title: upper-case words in the dim monospaced style.
Text {
    textFormat: Text.PlainText
    color: KestroveTheme.dim
    font.pixelSize: 11
    font.weight: Font.DemiBold
    font.family: "monospace"
    font.letterSpacing: 1
}
