import QtQuick
import QtQuick.Controls.Basic

// The kit's multi-line text field: Tab and Shift+Tab move on to the next and the previous
// control, as everywhere else in a form, rather than typing a tab that leaves the keyboard
// no way out of the field.
TextArea {
    id: area
    // (A key handler takes its key unless it says otherwise: Tab never types a tab here.)
    Keys.onTabPressed: area.moveFocus(true)
    Keys.onBacktabPressed: area.moveFocus(false)

    function moveFocus(forward: bool): void {
        var next = area.nextItemInFocusChain(forward)
        if (next && next !== area)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
}
