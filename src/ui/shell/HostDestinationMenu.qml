import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Shell

// Where the window's conversations run: this computer or the paired host.
Item {
    id: host
    objectName: "hostDestinationMenu"
    property bool compact: false
    implicitWidth: label.implicitWidth + (compact ? 10 : 16)
    implicitHeight: 27
    Accessible.name: "Choose where kestrove runs this conversation"

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: KestroveTheme.panel
        border.color: KestroveTheme.line
    }
    Row {
        id: label
        anchors.centerIn: parent
        spacing: KestroveTheme.spacingS
        Rectangle { width: 6; height: 6; radius: 3; color: ShellState.hostColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            visible: !host.compact
            objectName: "hostLabel"
            text: ShellState.hostLabel
            textFormat: Text.PlainText
            color: KestroveTheme.muted
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.Medium
            anchors.verticalCenter: parent.verticalCenter
        }
        ShellIcon { symbol: "chevron.down"; size: 8; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: menu.popup(0, host.height + 4)
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "Choose where kestrove runs this conversation"
    ToolTip.delay: 600

    Menu {
        id: menu
        objectName: "hostMenu"
        MenuItem {
            text: "This Mac"
            icon.name: ShellState.section !== "remote" ? ShellIcons.name("checkmark") : ""
            onTriggered: ShellState.chooseThisComputer()
        }
        MenuSeparator {}
        MenuItem {
            text: ShellState.remoteEntryTitle
            icon.name: ShellIcons.name(ShellState.section === "remote" ? "checkmark" : "desktopcomputer")
            onTriggered: ShellState.chooseRemoteHost()
        }
        MenuItem {
            visible: ShellState.showsRemoteConnectionEntry
            height: visible ? implicitHeight : 0
            text: ShellState.remoteConnectionEntryTitle
            onTriggered: ShellState.toggleRemoteConnection()
        }
    }
}
