import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// The shared look of the sidebar's list headers: a symbol and an upper-case word.
RowLayout {
    id: header
    property string symbol
    property string title
    spacing: KestroveTheme.spacingS
    ShellIcon { visible: header.symbol.length > 0; symbol: header.symbol; size: 11; color: KestroveTheme.muted }
    Text {
        text: header.title.toUpperCase()
        font.pixelSize: KestroveTheme.fontCaption
        font.weight: Font.DemiBold
        font.family: "monospace"
        font.letterSpacing: 0.8
        color: KestroveTheme.muted
    }
}
