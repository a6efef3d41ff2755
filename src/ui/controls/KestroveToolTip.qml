import QtQuick
import QtQuick.Controls

// A help text shown while the pointer rests on its owner, after the one delay every tool
// tip of the app waits.
ToolTip {
    delay: 600
}
