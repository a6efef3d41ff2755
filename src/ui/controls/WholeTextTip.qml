import QtQuick

// The whole of a text that its place cuts short, shown while the pointer rests on it: put
// inside a Text whose size is fixed. A text shown whole has no tip.
ToolTipArea {
    readonly property Text label: parent as Text
    objectName: "wholeTextTip"
    anchors.fill: parent
    // (Read through `as`: Qt 6.4's compiler takes the members of a Text held in a property for
    // ones a derived type may declare again.)
    text: label ? (label as Text).text : ""
    hovered: pointer.hovered && !!label && (label as Text).truncated
    HoverHandler { id: pointer }
}
