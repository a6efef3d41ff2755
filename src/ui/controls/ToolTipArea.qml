import QtQuick
import QtQuick.Controls.Basic

// A tool tip for an item that is not a control.
Item {
    property string text
    property bool hovered: false
    ToolTip.visible: hovered
    ToolTip.text: text
    ToolTip.delay: 600
}
