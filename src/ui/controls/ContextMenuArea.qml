import QtQuick

// Where a right click opens a context menu, and does nothing else. A button that holds a
// tap handler for the right button takes that button's press as its own too, so a right
// click on a row that is a button would also click it: open the conversation, show the
// file, fold the project. Laid over its owner, this takes the right button's presses before
// the owner sees them and leaves the left button, the wheel and hovering to it.
MouseArea {
    anchors.fill: parent
    acceptedButtons: Qt.RightButton
    // Where in this area (and so in its owner) the click was.
    signal requested(real x, real y)
    onClicked: (mouse) => requested(mouse.x, mouse.y)
}
