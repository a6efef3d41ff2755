import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// One option of a settings choice as a card: the whole card is the button, Tab reaches it
// and Space chooses it. The selected card is lifted and outlined in `edge`; what it says is
// the content item, padded 13 from the card's edge. The kinds of card hold the choice itself
// (a typed value is read as such only in the file that declares it) and set `selected`
// and the accessible name from it.
AbstractButton {
    id: card
    property bool selected: false
    property color edge: KestroveTheme.acidSoft
    focusPolicy: Qt.TabFocus
    padding: 13
    opacity: enabled ? 1 : 0.5
    Accessible.role: Accessible.RadioButton
    Accessible.checked: selected
    background: Rectangle {
        id: cardBackground
        radius: 12
        color: card.selected ? KestroveTheme.selected : KestroveTheme.panel
        border.width: 1
        border.color: card.selected ? Qt.rgba(card.edge.r, card.edge.g, card.edge.b, 0.6) : KestroveTheme.line
        FocusRing { shown: card.visualFocus; cornerRadius: cardBackground.radius }
    }
}
