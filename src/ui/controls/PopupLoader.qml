import QtQuick
import QtQuick.Templates as T

// A closed menu, popover or dialog costs as much to build as an open one, and a window holds
// many that the first frame never shows. This builds its popup the first time it is wanted
// and keeps it: later openings run on the same object, with its own transitions and what the
// user left in it.
//   `shown`    for popups that follow a flag: the popup is built the first time this holds
//              and is visible exactly while it holds from then on. It is built closed and
//              bound afterwards, so its first opening runs like every later one.
//   `built()`  for popups opened by hand (a menu at its button): builds it and returns it.
// The popup's parent item is this item, which sits at its owner's origin with no size, so
// positions given relative to the owner keep their meaning. (Not a Loader: a Loader creates
// in a context of its own, which a component bound to its document may not be created in.)
// A popup written in a file of its own is given by `source` (resolved by the caller:
// `Qt.resolvedUrl("X.qml")`), with `properties` its initial properties: then its types load
// only when it is first built, not with the view that holds it. A popup already built
// follows later changes of `properties`, as the bindings of an inline one would: a row that
// comes to show another conversation must not keep acting on the old one.
Item {
    id: loader
    property Component sourceComponent
    property url source
    property var properties: ({})
    property bool shown: false
    readonly property QtObject item: __item

    property QtObject __item: null
    // Set once `shown` has held: from then on the popup's visibility follows it.
    property bool __follows: false

    // Set when the popup is built while `shown` is followed: its visibility follows it from
    // then on. (Set by hand rather than by a Binding element, which every loader would
    // carry from the start.)
    property bool __bound: false
    function built(): QtObject {
        if (!__item) {
            var component = sourceComponent ?? Qt.createComponent(source)
            __item = component.createObject(loader, properties)
            if (!__item)
                console.warn(component.errorString())
            __bound = __follows
            showAsFollowed()
        }
        return __item
    }
    function showAsFollowed(): void {
        if (__bound && __item)
            (__item as T.Popup).visible = shown
    }

    function follow() {
        if (!shown)
            return
        __follows = true
        built()
    }
    onPropertiesChanged: {
        if (!__item)
            return
        for (const key in properties)
            __item[key] = properties[key]
    }
    onShownChanged: {
        follow()
        showAsFollowed()
    }
    Component.onCompleted: follow()
}
