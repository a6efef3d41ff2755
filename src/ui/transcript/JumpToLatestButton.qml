import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// The floating button that brings the reader back to the latest message.
AbstractButton {
    id: button
    focusPolicy: Qt.TabFocus
    objectName: "jumpToLatestButton"
    implicitWidth: 34
    implicitHeight: 34
    Accessible.name: "Jump to latest message"
    ToolTip.visible: hovered
    ToolTip.text: "Jump to latest message"
    ToolTip.delay: 600
    background: Item {
        Rectangle {
            // The shadow: black at 28 %, 4 points down.
            anchors.fill: parent
            anchors.topMargin: 4
            anchors.bottomMargin: -4
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.28)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: KestroveTheme.panelRaised
            border.color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.5)
            FocusRing { shown: button.visualFocus; cornerRadius: (parent as Rectangle).radius }
        }
    }
    contentItem: Item {
        ShellIcon { anchors.centerIn: parent; symbol: "arrow.down"; size: 11; color: KestroveTheme.acid }
    }
}
