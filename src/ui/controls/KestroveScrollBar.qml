import QtQuick
import QtQuick.Controls

// The one scroll bar: drawn only while there is something to scroll. `alwaysShown` keeps it
// in sight for as long as the content scrolls (pages whose indicators stay visible);
// otherwise it shows while the view moves or the pointer is on it.
ScrollBar {
    property bool alwaysShown: false
    // The content is taller (or wider) than the view; a little slack for rounding.
    readonly property bool scrolls: size > 0 && size < 0.999
    policy: !scrolls ? ScrollBar.AlwaysOff : alwaysShown ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
}
