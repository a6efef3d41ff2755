pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar

// One project of the Code navigator, or of a paired host: a header that opens and closes
// its conversations, a new-task button and the project menu. The presenter gives the
// menu's texts; `threadsContent` lays out what an open section lists (by default the
// project's open local conversations).
ColumnLayout {
    id: section
    required property SidebarPresenterBase presenter
    required property var projects
    required property string workspaceId
    required property string name
    required property bool isPinned
    required property bool expanded
    // A closed project over its selected conversation draws its header selected.
    property bool holdsSelection: false
    // The header's project symbol; empty for the small square.
    property string symbol: ""
    property bool newTaskEnabled: true
    property string newTaskHelp: "New task in " + name
    property Component threadsContent: localThreads
    objectName: "workspaceSection:" + name
    spacing: 5

    property projectMenuState menuState

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 7
        Layout.rightMargin: 7
        spacing: 7
        BareButton {
            id: header
            objectName: "workspaceExpandButton"
            Layout.fillWidth: true
            implicitHeight: 24
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: (section.expanded ? "Collapse " : "Expand ") + section.name
            ToolTip.delay: 600
            onClicked: section.projects.setExpanded(section.workspaceId, !section.expanded)
            // A closed project over its selected conversation: the selected tone and an
            // accent bar, reaching into the row's margin so the header's text stays in line
            // with the conversations below it.
            Rectangle {
                objectName: "workspaceSelectionMark"
                visible: section.holdsSelection && !section.expanded
                x: -6
                z: -1
                width: parent.width + 6
                height: parent.height
                radius: 6
                color: KestroveTheme.selected
                Rectangle {
                    width: 2
                    height: parent.height - 10
                    radius: 1
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    color: KestroveTheme.acid
                }
            }
            contentItem: RowLayout {
                spacing: 7
                Item {
                    Layout.preferredWidth: 8
                    Layout.preferredHeight: 11
                    ShellIcon { anchors.centerIn: parent; symbol: section.expanded ? "chevron.down" : "chevron.right"; size: 9; color: KestroveTheme.dim }
                }
                Rectangle { visible: section.symbol === ""; width: 6; height: 6; radius: 1.5; color: KestroveTheme.dim }
                ShellIcon { visible: section.symbol !== ""; symbol: section.symbol; size: 11; color: KestroveTheme.dim }
                ShellIcon { visible: section.isPinned; symbol: "pin.fill"; size: 11; color: KestroveTheme.acidSoft }
                Text {
                    Layout.fillWidth: true
                    text: section.name.toUpperCase()
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    font.letterSpacing: 0.8
                    color: KestroveTheme.muted
                }
            }
            ringRadius: 6
            ContextMenuArea { onRequested: section.openMenu() }
            // The context menu's key (the window turns Shift+F10 into it on keyboards without one).
            Keys.onMenuPressed: section.showMenu(header)
        }
        AbstractButton {
            id: newTaskButton
            objectName: "workspaceNewTaskButton"
            focusPolicy: Qt.TabFocus
            implicitWidth: 20
            implicitHeight: 20
            enabled: section.newTaskEnabled
            opacity: enabled ? 1 : 0.45
            ToolTip.visible: hovered && section.newTaskHelp !== ""
            ToolTip.text: section.newTaskHelp
            hoverEnabled: true
            contentItem: Item {
                // Its thin strokes are drawn in the text colour: in the muted one they stood out
                // from the sidebar by less than 3:1.
                ShellIcon { anchors.centerIn: parent; symbol: "plus"; size: 11; color: KestroveTheme.text }
            }
            background: Rectangle {
                id: face
                radius: 5
                color: newTaskButton.hovered ? KestroveTheme.selected : "transparent"
                FocusRing { shown: newTaskButton.visualFocus; cornerRadius: face.radius }
            }
            onClicked: {
                section.projects.setExpanded(section.workspaceId, true)
                section.presenter.newTaskIn(section.workspaceId)
            }
        }
    }

    // What an open section lists, built while it is open. (A repeater rather than a Loader:
    // Qt 6.4's Loader cannot build a component bound to this file.)
    Repeater {
        model: section.expanded && section.threadsContent ? 1 : 0
        delegate: section.threadsContent
    }
    Component {
        id: localThreads
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5
            SidebarThreadList { id: threads; model: (section.presenter as SidebarPresenter).model; kind: "project"; workspaceID: section.workspaceId }
            Repeater {
                model: threads
                delegate: SidebarThreadRow { Layout.fillWidth: true; presenter: section.presenter }
            }
        }
    }

    function openMenu() { showMenu(null) }
    // From the keyboard the menu opens under the project's header rather than at the pointer.
    function showMenu(below: Item) {
        menuState = presenter.projectMenuState(workspaceId)
        // A project without a menu (a host's General project) opens nothing.
        if (!menuState.hasMenu)
            return
        const projectMenu = menu.built() as KestroveMenu
        if (below)
            projectMenu.popupBelow(below)
        else
            projectMenu.popup()
    }
    // The menu, the instructions sheet and the archive question are built the first time
    // they open: a sidebar holds one of each per project.
    PopupLoader {
        id: menu
        sourceComponent: KestroveMenu {
            objectName: "projectMenu"
            KestroveMenuItem { text: section.menuState.pinTitle; onTriggered: section.presenter.setProjectPinned(section.workspaceId, !section.menuState.isPinned) }
            KestroveMenuItem {
                objectName: "projectInstructionsItem"
                text: "Project Instructions\u2026"
                enabled: section.menuState.instructionsEnabled
                onTriggered: section.editInstructions()
            }
            KestroveMenuItem {
                objectName: "projectArchiveItem"
                text: "Archive Project Conversations\u2026"
                enabled: section.menuState.archiveEnabled
                onTriggered: (archiveDialog.built() as KestroveDialog).open()
            }
            KestroveMenuSeparator { visible: section.menuState.showsRemove; height: visible ? implicitHeight : 0 }
            KestroveMenuItem {
                text: "Remove Project"
                visible: section.menuState.showsRemove
                height: visible ? implicitHeight : 0
                destructive: true
                onTriggered: section.presenter.removeProject(section.workspaceId)
            }
        }
    }
    function editInstructions() {
        const editor = instructionsEditor.built() as ProjectInstructionsEditor
        editor.projectName = name
        editor.contextSummary = ""
        editor.instructions = presenter.projectInstructions(workspaceId)
        editor.open()
    }
    PopupLoader {
        id: instructionsEditor
        source: Qt.resolvedUrl("ProjectInstructionsSheet.qml")
        properties: ({ presenter: section.presenter, workspaceId: section.workspaceId })
    }
    PopupLoader {
        id: archiveDialog
        source: Qt.resolvedUrl("ProjectArchiveDialog.qml")
        properties: ({ presenter: section.presenter, workspaceId: section.workspaceId })
    }
}
