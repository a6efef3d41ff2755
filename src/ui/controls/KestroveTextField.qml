import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The settings text field look: 30 high on the workspace colour with a bright outline.
TextField {
    implicitHeight: 30
    leftPadding: 9
    rightPadding: 9
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font.pixelSize: KestroveTheme.fontCaption
    color: KestroveTheme.text
    placeholderTextColor: KestroveTheme.dim
    selectByMouse: true
    background: Rectangle {
        radius: 8
        color: KestroveTheme.workspace
        border.width: 1
        border.color: KestroveTheme.lineBright
    }
}
