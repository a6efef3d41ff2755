import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestrove.Controls

// The one menu: compact 28-point rows (`KestroveMenuItem`), an outline and a shadow, and
// kept 8 points inside the window. `popupBelow(item)` opens it under a button, its
// right edge on the button's when `alignRight` (buttons at a window's right side), so it
// opens into the window rather than off it.
Menu {
    id: menu
    property bool alignRight: false
    margins: 8
    padding: 4
    overlap: 2
    delegate: KestroveMenuItem {}
    // As wide as its widest row, so no row is cut.
    implicitWidth: {
        var widest = 200 - leftPadding - rightPadding
        for (var i = 0; i < count; ++i) {
            var row = itemAt(i)
            if (row !== null && row.visible)
                widest = Math.max(widest, row.implicitWidth)
        }
        return Math.min(420, widest + leftPadding + rightPadding)
    }
    // Rows line their text up in one column when any row shows a symbol, as the desktop's
    // menus do: a submenu's row has none of its own. (Decided before the menu opens, so the
    // rows are laid out once; a hidden row with a symbol counts too.)
    readonly property bool symbolColumn: {
        for (var i = 0; i < count; ++i) {
            var row = itemAt(i) as KestroveMenuItem
            if (row && row.showsSymbol)
                return true
        }
        return false
    }
    background: KestroveSurface {
        implicitWidth: 200
        radius: 9
        shadowSpread: 12
    }
    // Rows built the first time the menu opens, after any it holds already: a window's menu
    // bar holds dozens the first frame never shows. (Their shortcuts are the window's own.)
    property Component rows
    property bool __rowsBuilt: false
    // The button the menu opens from: popupBelow's, or the parent popup(button, x, y) gives it.
    property Item __opener: null
    // Zoomed with the view it opens from, growing from the corner its place is given for.
    transformOrigin: T.Popup.TopLeft
    onAboutToShow: {
        scale = KestroveTheme.zoomOf(parent)
        if (rows && !__rowsBuilt) {
            __rowsBuilt = true
            var built = rows.createObject(menu) as KestroveMenuRows
            for (var i = 0; i < built.items.length; ++i)
                menu.addItem(built.items[i])
        }
        // Opened from the keyboard (its button holds the keys from Tab, or got them back from
        // a menu opened before), the menu starts on its first row, as the desktop's menus do,
        // so Return chooses it at once.
        // Decided here, while the opener still holds the keys; the row is chosen once open.
        // A menu bar's title takes no keys: its menu came from the keyboard (its Alt key, or
        // an arrow from the menu beside it) when the pointer is not on the title.
        var opener = (__opener ?? menu.parent) as T.Control
        __opener = null
        __fromKeyboard = opener !== null && (opener.visualFocus
            || (opener.activeFocus && opener.focusReason === Qt.PopupFocusReason)
            || ((opener as T.MenuBarItem) !== null && !opener.hovered))
    }
    property bool __fromKeyboard: false
    onOpened: {
        if (__fromKeyboard)
            highlightFirstRow()
    }

    function popupBelow(anchorItem: Item) {
        var corner = anchorItem.mapToItem(menu.parent, menu.alignRight ? anchorItem.width : 0, anchorItem.height + 4);
        menu.x = menu.alignRight ? corner.x - menu.width : corner.x;
        menu.y = corner.y;
        __opener = anchorItem
        menu.open();
    }
    function highlightFirstRow() {
        for (var i = 0; i < count; ++i) {
            var row = itemAt(i) as MenuItem
            if (row !== null && row.enabled && row.visible) {
                menu.currentIndex = i
                return
            }
        }
    }
}
