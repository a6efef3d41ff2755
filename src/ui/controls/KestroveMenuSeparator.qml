import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Controls

// The line between groups of a menu's rows.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    leftPadding: 10
    rightPadding: 10
    contentItem: Rectangle {
        implicitHeight: 1
        color: KestroveTheme.line
    }
}
