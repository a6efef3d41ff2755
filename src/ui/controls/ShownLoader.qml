import QtQuick

// An item that few of many rows show (a run's spinner, a badge): built from
// `sourceComponent` while `shown` holds (anew when the component changes) and let go when it
// stops, so that a list of many rows builds only the marks it draws. It takes its item's
// size (the item is placed at its corner at the size it gives itself) and is hidden while it
// holds none, so a layout places it as it would the item. (Made by hand, not by a Loader:
// Qt 6.4's Loader cannot build a component bound to its document.)
Item {
    id: loader
    property Component sourceComponent
    property bool shown: false
    readonly property Item item: __item

    property Item __item: null
    property Component __built: null
    visible: __item !== null
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height

    function follow() {
        const wanted = shown ? sourceComponent : null
        if (wanted === __built)
            return
        if (__item) {
            __item.destroy()
            __item = null
        }
        __built = wanted
        if (wanted)
            __item = wanted.createObject(loader) as Item
    }
    onShownChanged: follow()
    onSourceComponentChanged: follow()
    Component.onCompleted: follow()
}
