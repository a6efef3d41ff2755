import QtQuick
import Kestrove.Controls

// A one-pixel rule across a card.
Rectangle {
    width: parent ? parent.width : 0
    height: KestroveTheme.hairline
    color: KestroveTheme.line
}
