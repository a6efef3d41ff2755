import QtQuick
import QtQuick.Controls

// A help text shown while the pointer rests on its owner.
ToolTip {
    delay: 600
}
