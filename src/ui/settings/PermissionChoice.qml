import QtQuick
import Kestrove.Controls

// One approval mode as an option card; full access is drawn in the warning colour.
Rectangle {
    id: card
    property var choice: ({})
    property bool selected: !!choice.selected
    readonly property color accent: KestroveTheme[choice.accent || "acid"]
    readonly property color edge: KestroveTheme[choice.border || "acidSoft"]
    signal clicked()
    implicitHeight: Math.max(124, stack.implicitHeight + 26)
    radius: 12
    color: selected ? KestroveTheme.selected : KestroveTheme.panel
    border.width: 1
    border.color: selected ? Qt.rgba(edge.r, edge.g, edge.b, 0.6) : KestroveTheme.line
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
        ShellIcon { objectName: "approvalIcon"; symbol: card.choice.icon || ""; size: 15; color: card.selected ? card.accent : KestroveTheme.muted }
        Text { text: card.choice.title || ""; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold; color: KestroveTheme.text }
        Text {
            width: parent.width
            text: card.choice.detail || ""
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
    }
    TapHandler { enabled: card.enabled; onTapped: card.clicked() }
}
