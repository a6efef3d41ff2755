import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// An on/off switch without a visible label; on is drawn in the accent colour.
Switch {
    id: control
    padding: 0
    implicitWidth: 38
    implicitHeight: 22
    opacity: enabled ? 1 : 0.45
    // A click leaves the keys where they were; Tab reaches the switch and Space flips it.
    focusPolicy: Qt.TabFocus
    indicator: Rectangle {
        id: track
        implicitWidth: 38
        implicitHeight: 22
        radius: 11
        color: control.checked ? KestroveTheme.acid : KestroveTheme.panelRaised
        border.width: 1
        border.color: control.checked ? KestroveTheme.acid : KestroveTheme.lineBright
        FocusRing { shown: control.visualFocus; cornerRadius: track.radius }
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: control.checked ? KestroveTheme.acidInk : KestroveTheme.muted
        }
    }
    contentItem: Item {}
}
