import QtQuick

// An item that few of many rows show (a run's spinner, a badge): built from
// `sourceComponent` while `shown` holds and let go when it stops, so that a list of many rows
// builds only the marks it draws. It takes its item's implicit size and is hidden while it
// holds none, so a layout places it as it would the item; the item fills it. (Made by hand,
// not by a Loader: Qt 6.4's Loader cannot build a component bound to its document.)
Item {
    id: loader
    property Component sourceComponent
    property bool shown: false
    readonly property Item item: __item

    property Item __item: null
    visible: __item !== null
    implicitWidth: __item ? __item.implicitWidth : 0
    implicitHeight: __item ? __item.implicitHeight : 0

    function follow() {
        if (shown && !__item && sourceComponent) {
            __item = sourceComponent.createObject(loader) as Item
        } else if (!shown && __item) {
            __item.destroy()
            __item = null
        }
    }
    onShownChanged: follow()
    Component.onCompleted: follow()
}
