pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Kestrove.Controls
import Kestrove.Shell
import Kestrove

ApplicationWindow {
    id: window
    objectName: "mainWindow"

    required property KestroveApp app

    width: 1180
    height: 780
    minimumWidth: 640
    minimumHeight: 580
    visible: true
    title: "kestrove"
    color: KestroveTheme.canvas

    palette.window: KestroveTheme.canvas
    palette.windowText: KestroveTheme.text
    palette.base: KestroveTheme.panel
    palette.alternateBase: KestroveTheme.panelRaised
    palette.text: KestroveTheme.text
    palette.button: KestroveTheme.panel
    palette.buttonText: KestroveTheme.text
    palette.highlight: KestroveTheme.acid
    palette.highlightedText: KestroveTheme.acidInk
    palette.light: KestroveTheme.lineBright
    palette.mid: KestroveTheme.line
    palette.dark: KestroveTheme.canvas
    // Any modal popup the kit does not draw still darkens the window behind it.
    palette.shadow: "black"
    palette.toolTipBase: KestroveTheme.panelRaised
    palette.toolTipText: KestroveTheme.text
    palette.placeholderText: KestroveTheme.dim

    // A menu item whose shortcut is shown as this desktop writes it.
    component CommandItem: KestroveMenuItem {
        property string keys
        detail: keys.length > 0 ? MenuCommands.nativeShortcut(keys) : ""
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        // Its titles lie within it and its menus open in the window's popup layer, so a clip
        // cuts nothing; it lets Qt's hover check, run on every frame in which an item changed,
        // pass the bar by with one test while the pointer is elsewhere.
        clip: true
        // A title tells the pointer from the keyboard by its hovering (the kit's menu opens on
        // its first row from the keyboard), also where the platform draws no hover effects.
        // A compact bar, as the desktop's own: titles 26 high, their mnemonic letters
        // underlined only while Alt is held.
        delegate: MenuBarItem {
            id: menuTitle
            hoverEnabled: true
            topPadding: 4
            bottomPadding: 4
            leftPadding: 10
            rightPadding: 10
            contentItem: Text {
                text: AltKey.title(menuTitle.text, AltKey.held)
                textFormat: AltKey.held ? Text.StyledText : Text.PlainText
                font.pixelSize: KestroveTheme.fontCallout
                color: KestroveTheme.text
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitHeight: 26
                radius: 5
                color: menuTitle.down || menuTitle.highlighted ? KestroveTheme.selected : "transparent"
            }
        }
        background: Rectangle {
            implicitHeight: 28
            color: KestroveTheme.canvas
        }
        KestroveMenu {
            objectName: "fileMenu"
            title: qsTr("&File")
            width: 300
            rows: KestroveMenuRows {
                CommandItem {
                    objectName: "newConversationItem"
                    text: MenuCommands.newConversationTitle
                    keys: "Ctrl+N"
                    enabled: MenuCommands.newConversationEnabled
                    onTriggered: MenuCommands.newConversation()
                }
                CommandItem { objectName: "openProjectItem"; text: "Open Project…"; keys: "Ctrl+O"; onTriggered: MenuCommands.openProject() }
                KestroveMenuSeparator {}
                CommandItem { objectName: "settingsItem"; text: "Settings…"; keys: "Ctrl+,"; onTriggered: window.app.openSettings() }
                KestroveMenuSeparator {}
                CommandItem { text: "Quit kestrove"; keys: "Ctrl+Q"; onTriggered: Qt.quit() }
            }
        }
        KestroveMenu {
            objectName: "kestroveMenu"
            title: "&Kestrove"
            width: 330
            rows: KestroveMenuRows {
                CommandItem { text: "Command Palette…"; keys: "Ctrl+K"; onTriggered: MenuCommands.openCommandPalette() }
                CommandItem { text: "Focus Composer"; keys: "Ctrl+L"; onTriggered: MenuCommands.focusComposer() }
                CommandItem { text: "Previous Recent Task"; keys: "Ctrl+Alt+Up"; enabled: MenuCommands.previousRecentTaskEnabled; onTriggered: MenuCommands.previousRecentTask() }
                CommandItem { text: "Next Recent Task"; keys: "Ctrl+Alt+Down"; enabled: MenuCommands.nextRecentTaskEnabled; onTriggered: MenuCommands.nextRecentTask() }
                CommandItem { text: "Copy Last Response"; keys: "Ctrl+Shift+C"; enabled: MenuCommands.copyLastResponseEnabled; onTriggered: MenuCommands.copyLastResponse() }
                CommandItem { text: MenuCommands.readAloudTitle; keys: "Ctrl+Alt+R"; enabled: MenuCommands.readAloudEnabled; onTriggered: MenuCommands.toggleReadAloud() }
                CommandItem { text: "Stop Current Task"; keys: "Ctrl+."; enabled: MenuCommands.stopCurrentTaskEnabled; onTriggered: MenuCommands.stopCurrentTask() }
                CommandItem { text: "Retry Last Request in New Branch"; enabled: MenuCommands.retryLatestRequestEnabled; onTriggered: MenuCommands.retryLatestRequest() }
                KestroveMenuSeparator {}
                CommandItem { text: "Chat"; keys: "Ctrl+1"; onTriggered: MenuCommands.selectSection("chat") }
                CommandItem { text: "Code"; keys: "Ctrl+2"; onTriggered: MenuCommands.selectSection("build") }
                CommandItem { text: "Imagine"; keys: "Ctrl+3"; onTriggered: MenuCommands.selectSection("imagine") }
                CommandItem { text: "Remote Control"; keys: "Ctrl+4"; onTriggered: MenuCommands.selectSection("remote") }
                KestroveMenuSeparator {}
                CommandItem { text: "Refresh Git Changes"; keys: "Ctrl+Shift+R"; enabled: MenuCommands.refreshGitEnabled; onTriggered: MenuCommands.refreshGitChanges() }
                KestroveMenuSeparator {}
                CommandItem { text: "Increase Text Size"; keys: "Ctrl++"; enabled: MenuCommands.increaseTextSizeEnabled; onTriggered: MenuCommands.increaseTextSize() }
                CommandItem { text: "Decrease Text Size"; keys: "Ctrl+-"; enabled: MenuCommands.decreaseTextSizeEnabled; onTriggered: MenuCommands.decreaseTextSize() }
                CommandItem { objectName: "resetTextSizeItem"; text: MenuCommands.resetTextSizeTitle; keys: "Ctrl+0"; enabled: MenuCommands.resetTextSizeEnabled; onTriggered: MenuCommands.resetTextSize() }
            }
        }
        KestroveMenu {
            objectName: "helpMenu"
            title: qsTr("&Help")
            width: 240
            rows: KestroveMenuRows {
                CommandItem { text: "About kestrove"; onTriggered: (aboutLoader.built() as T.Popup).open() }
                CommandItem { objectName: "checkForUpdatesItem"; text: "Check for Updates…"; enabled: MenuCommands.checkForUpdatesEnabled; onTriggered: MenuCommands.checkForUpdates() }
            }
        }
    }

    // The menu's keyboard shortcuts, active whenever the main window has the focus.
    component Command: Shortcut { context: Qt.WindowShortcut }
    Command { sequence: "Ctrl+N"; enabled: MenuCommands.newConversationEnabled; onActivated: MenuCommands.newConversation() }
    Command { sequence: "Ctrl+O"; onActivated: MenuCommands.openProject() }
    Command { sequence: "Ctrl+,"; onActivated: window.app.openSettings() }
    Command { sequence: "Ctrl+Q"; onActivated: Qt.quit() }
    Command { sequence: "Ctrl+K"; onActivated: MenuCommands.openCommandPalette() }
    Command { sequence: "Ctrl+L"; onActivated: MenuCommands.focusComposer() }
    Command { sequence: "Ctrl+Alt+Up"; enabled: MenuCommands.previousRecentTaskEnabled; onActivated: MenuCommands.previousRecentTask() }
    Command { sequence: "Ctrl+Alt+Down"; enabled: MenuCommands.nextRecentTaskEnabled; onActivated: MenuCommands.nextRecentTask() }
    Command { sequence: "Ctrl+Shift+C"; enabled: MenuCommands.copyLastResponseEnabled; onActivated: MenuCommands.copyLastResponse() }
    Command { sequence: "Ctrl+Alt+R"; enabled: MenuCommands.readAloudEnabled; onActivated: MenuCommands.toggleReadAloud() }
    Command { sequence: "Ctrl+."; enabled: MenuCommands.stopCurrentTaskEnabled; onActivated: MenuCommands.stopCurrentTask() }
    Command { sequence: "Ctrl+1"; onActivated: MenuCommands.selectSection("chat") }
    Command { sequence: "Ctrl+2"; onActivated: MenuCommands.selectSection("build") }
    Command { sequence: "Ctrl+3"; onActivated: MenuCommands.selectSection("imagine") }
    Command { sequence: "Ctrl+4"; onActivated: MenuCommands.selectSection("remote") }
    Command { sequence: "Ctrl+Shift+R"; enabled: MenuCommands.refreshGitEnabled; onActivated: MenuCommands.refreshGitChanges() }
    Command { sequences: ["Ctrl++", "Ctrl+="]; enabled: MenuCommands.increaseTextSizeEnabled; onActivated: MenuCommands.increaseTextSize() }
    Command { sequence: "Ctrl+-"; enabled: MenuCommands.decreaseTextSizeEnabled; onActivated: MenuCommands.decreaseTextSize() }
    Command { sequence: "Ctrl+0"; enabled: MenuCommands.resetTextSizeEnabled; onActivated: MenuCommands.resetTextSize() }

    // Fills the window's content at the interface's scale.
    InterfaceScaleContainer {
        zoom: ShellState.layout.interfaceScale
        RootView {
            anchors.fill: parent
        }
    }

    // Built the first time it is asked for.
    PopupLoader {
        id: aboutLoader
        source: Qt.resolvedUrl("AboutDialog.qml")
        properties: ({ about: window.app.about })
    }
}
