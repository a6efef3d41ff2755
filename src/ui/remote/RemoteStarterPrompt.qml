import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// One starter of an empty host task: its symbol and title on a small rounded button.
AbstractButton {
    id: starter
    objectName: "remoteStarter_" + title
    property string title
    property string symbol
    implicitWidth: label.implicitWidth + 20
    implicitHeight: 34
    hoverEnabled: true
    // A click leaves the keyboard in the composer; Tab still reaches the starter.
    focusPolicy: Qt.TabFocus
    contentItem: Item {
        Row {
            id: label
            anchors.centerIn: parent
            spacing: 7
            ShellIcon { anchors.verticalCenter: parent.verticalCenter; symbol: starter.symbol; size: 12; color: KestroveTheme.acidSoft }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: starter.title
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Medium
                color: KestroveTheme.text
            }
        }
    }
    background: Rectangle {
        id: face
        radius: 8
        color: starter.hovered ? KestroveTheme.panelRaised : KestroveTheme.panel
        border.color: starter.hovered ? KestroveTheme.lineBright : KestroveTheme.line
        border.width: 1
        FocusRing { shown: starter.visualFocus; cornerRadius: face.radius }
    }
}
