import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// One approval mode as an option card; full access is drawn in the warning colour.
ChoiceCard {
    id: card
    property settingsChoice choice
    selected: choice.selected
    Accessible.name: choice.title
    readonly property color accent: KestroveTheme[choice.accent || "acid"]
    edge: KestroveTheme[choice.border || "acidSoft"]
    implicitHeight: Math.max(124, stack.implicitHeight + 26)
    contentItem: Column {
        id: stack
        spacing: KestroveTheme.spacingM
        ShellIcon { objectName: "approvalIcon"; symbol: card.choice.icon; size: 15; color: card.selected ? card.accent : KestroveTheme.muted }
        Text { text: card.choice.title; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text {
            width: parent.width
            text: card.choice.detail
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
            WholeTextTip {}
        }
    }
}
