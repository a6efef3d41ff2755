import QtQuick
import Kestrove.Controls

// One routing mode as an option card; the whole card is the button.
Rectangle {
    id: card
    property var choice: ({})
    property bool selected: !!choice.selected
    signal clicked()
    implicitHeight: Math.max(100, stack.implicitHeight + 26)
    radius: 12
    color: selected ? KestroveTheme.selected : KestroveTheme.panel
    border.width: 1
    border.color: selected ? Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.6) : KestroveTheme.line
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.RadioButton
    Accessible.name: choice.title || ""
    Accessible.checked: selected
    Column {
        id: stack
        x: 13
        y: 13
        width: card.width - 26
        spacing: KestroveTheme.spacingM
        Item {
            width: parent.width
            height: 16
            ShellIcon { symbol: card.choice.icon || ""; size: 14; color: card.selected ? KestroveTheme.acid : KestroveTheme.muted }
            ShellIcon {
                anchors.right: parent.right
                symbol: card.selected ? "checkmark.circle.fill" : "circle"
                size: 12
                color: card.selected ? KestroveTheme.acid : KestroveTheme.dim
            }
        }
        Text { text: card.choice.title || ""; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text {
            width: parent.width
            text: card.choice.detail || ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
    }
    TapHandler { enabled: card.enabled; onTapped: card.clicked() }
}
