import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Shell

// Where the window's conversations run: this computer or the paired host. A button: Tab
// reaches it and Space opens its menu.
AbstractButton {
    id: host
    objectName: "hostDestinationMenu"
    focusPolicy: Qt.TabFocus
    property bool compact: false
    implicitWidth: label.implicitWidth + (compact ? 10 : 16)
    implicitHeight: 27
    hoverEnabled: true
    Accessible.name: "Choose where kestrove runs this conversation"
    onClicked: host.openMenu()

    background: Rectangle {
        id: hostBackground
        radius: 7
        color: KestroveTheme.panel
        border.color: KestroveTheme.line
        FocusRing { shown: host.visualFocus; cornerRadius: hostBackground.radius }
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: KestroveTheme.spacingS
        Rectangle { width: 6; height: 6; radius: 3; color: ShellState.remoteLink.hostColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            visible: !host.compact
            objectName: "hostLabel"
            text: ShellState.remoteLink.hostLabel
            textFormat: Text.PlainText
            color: KestroveTheme.muted
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
        ShellIcon { symbol: "chevron.down"; size: 8; anchors.verticalCenter: parent.verticalCenter }
    }
    ToolTip.visible: hovered
    ToolTip.text: "Choose where kestrove runs this conversation"
    ToolTip.delay: 600

    function openMenu() {
        (menu.built() as KestroveMenu).popupBelow(host)
    }
    // Built the first time it opens.
    PopupLoader {
        id: menu
        sourceComponent: KestroveMenu {
            objectName: "hostMenu"
            alignRight: true
            KestroveMenuItem {
                text: DesktopText.say("This Mac")
                symbol: ShellState.navigation.section !== "remote" ? "checkmark" : "desktopcomputer"
                onTriggered: ShellState.remoteLink.chooseThisComputer()
            }
            KestroveMenuSeparator {}
            KestroveMenuItem {
                text: ShellState.remoteLink.remoteEntryTitle
                symbol: ShellState.navigation.section === "remote" ? "checkmark" : "desktopcomputer"
                onTriggered: ShellState.remoteLink.chooseRemoteHost()
            }
            KestroveMenuItem {
                visible: ShellState.remoteLink.showsRemoteConnectionEntry
                height: visible ? implicitHeight : 0
                text: ShellState.remoteLink.remoteConnectionEntryTitle
                onTriggered: ShellState.remoteLink.toggleRemoteConnection()
            }
        }
    }
}
