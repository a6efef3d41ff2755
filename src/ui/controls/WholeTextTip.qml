import QtQuick

// The whole of a text that its place cuts short, shown while the pointer rests on it: put
// inside a Text whose size is fixed. A text shown whole has no tip.
ToolTipArea {
    readonly property Text label: parent as Text
    objectName: "wholeTextTip"
    anchors.fill: parent
    text: label ? label.text : ""
    hovered: pointer.hovered && !!label && label.truncated
    HoverHandler { id: pointer }
}
