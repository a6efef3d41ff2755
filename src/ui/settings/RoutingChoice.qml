import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// One routing mode as an option card.
ChoiceCard {
    id: card
    property settingsChoice choice
    selected: choice.selected
    Accessible.name: choice.title
    implicitHeight: Math.max(100, stack.implicitHeight + 26)
    contentItem: Column {
        id: stack
        spacing: KestroveTheme.spacingM
        Item {
            width: parent.width
            height: 16
            ShellIcon { symbol: card.choice.icon; size: 14; color: card.selected ? KestroveTheme.acid : KestroveTheme.muted }
            ShellIcon {
                anchors.right: parent.right
                symbol: card.selected ? "checkmark.circle.fill" : "circle"
                size: 12
                color: card.selected ? KestroveTheme.acid : KestroveTheme.dim
            }
        }
        Text { text: card.choice.title; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text {
            width: parent.width
            text: card.choice.detail
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
            WholeTextTip {}
        }
    }
}
