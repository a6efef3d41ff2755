import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A button that is only its content (a symbol, a line of text, a row or card laid out by
// the view): no fill of its own, and no style palette. Tab reaches it and shows the
// keyboard's outline, `ringRadius` round; a click leaves the keys where they are.
AbstractButton {
    id: control
    property real ringRadius: 4
    focusPolicy: Qt.TabFocus
    background: Item { FocusRing { shown: control.visualFocus; cornerRadius: control.ringRadius } }
}
