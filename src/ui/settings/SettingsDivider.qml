import QtQuick
import Kestrove.Shell

// A one-pixel rule across a card.
Rectangle {
    width: parent ? parent.width : 0
    height: KestroveTheme.hairline
    color: KestroveTheme.line
}
