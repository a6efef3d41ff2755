pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// Menu entries made from a list of {<key>, title, symbol, enabled} rows, inserted into
// `menu` from place `first` on; `chosen` carries the chosen row's `key` field ("mode" unless
// told otherwise). By count: choosing usually brings a new list (its check mark
// moves), and a list model would replace the entries while the chosen one is still being
// triggered, so the menu would stay open.
Instantiator {
    id: rows
    required property Menu menu
    property var entries: []
    property string key: "mode"
    property int first: 0
    signal chosen(var key)
    model: RowFields.count(entries)
    delegate: Component {
        KestroveMenuItem {
            required property int index
            text: RowFields.text(rows.entries, index, "title")
            symbol: RowFields.text(rows.entries, index, "symbol")
            enabled: RowFields.flag(rows.entries, index, "enabled", true)
            onTriggered: rows.chosen(RowFields.text(rows.entries, index, rows.key))
        }
    }
    onObjectAdded: (index, object) => menu.insertItem(first + index, object)
    onObjectRemoved: (index, object) => menu.removeItem(object)
}
