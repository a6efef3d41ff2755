import QtQuick
import QtQuick.Controls

// The kit's multi-line text field: Tab and Shift+Tab move on to the next and the previous
// control, as everywhere else in a form, rather than typing a tab that leaves the keyboard
// no way out of the field.
TextArea {
    id: area
    Keys.onTabPressed: (event) => area.moveFocus(event, true)
    Keys.onBacktabPressed: (event) => area.moveFocus(event, false)

    function moveFocus(event: KeyEvent, forward: bool) {
        const next = area.nextItemInFocusChain(forward)
        if (next && next !== area) {
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            event.accepted = true
        }
    }
}
