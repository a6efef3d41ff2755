import QtQuick

// The one modal backdrop: the window behind a dialog, sheet or palette darkens rather
// than turning grey. Popups use it as their `Overlay.modal`.
Rectangle {
    color: Qt.rgba(0, 0, 0, 0.55)
}
