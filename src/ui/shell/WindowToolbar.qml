import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell

// The window toolbar: sidebar, palette (or host refresh) and new-conversation buttons,
// the breadcrumb in the centre and the action cluster at the trailing end.
Rectangle {
    id: toolbar
    objectName: "windowToolbar"
    implicitHeight: 44
    color: KestroveTheme.canvas

    RowLayout {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: KestroveTheme.spacingXS
        IconButton {
            objectName: "sidebarToggle"
            symbol: "sidebar.left"
            tint: ShellState.layout.sidebarIsPresented ? KestroveTheme.acidSoft : KestroveTheme.muted
            help: ShellState.layout.sidebarHelp
            onClicked: ShellState.layout.toggleSidebar()
        }
        IconButton {
            objectName: ShellState.navigation.section === "remote" ? "refreshHostButton" : "paletteButton"
            visible: !ShellState.layout.compactLayout
            symbol: ShellState.navigation.section === "remote" ? "arrow.clockwise" : "magnifyingglass"
            help: ShellState.navigation.section === "remote" ? "Refresh host" : ShellState.navigation.paletteHelp
            onClicked: ShellState.navigation.section === "remote" ? ShellState.remoteLink.refreshHost() : ShellState.panels.openPalette()
        }
        IconButton {
            objectName: "newConversationButton"
            symbol: "square.and.pencil"
            help: ShellState.navigation.newConversationHelp
            enabled: ShellState.navigation.newConversationEnabled
            onClicked: ShellState.navigation.newConversation()
        }
    }

    WindowBreadcrumb {
        id: crumb
        anchors.verticalCenter: parent.verticalCenter
        // Never under the clusters on either side: a narrow or zoomed window elides it.
        maximumWidth: trailing.x - (leading.x + leading.width) - 24
        visible: maximumWidth > 60
        x: Math.max(leading.x + leading.width + 12,
                    Math.min((toolbar.width - width) / 2, trailing.x - width - 12))
    }

    WindowToolbarActions {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        compact: ShellState.layout.compactLayout
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: KestroveTheme.hairline
        color: KestroveTheme.line
    }
}
