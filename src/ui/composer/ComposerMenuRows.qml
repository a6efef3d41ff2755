pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// Menu entries made from a list of {mode, title, symbol} rows, inserted into `menu` from
// place `first` on; `choose` is called with the chosen row's mode.
Instantiator {
    id: rows
    required property Menu menu
    property int first: 0
    property var choose
    delegate: Component {
        KestroveMenuItem {
            required property var modelData
            text: modelData.title
            symbol: modelData.symbol
            onTriggered: rows.choose(modelData.mode)
        }
    }
    onObjectAdded: (index, object) => menu.insertItem(first + index, object)
    onObjectRemoved: (index, object) => menu.removeItem(object)
}
