pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// A conversation row's context menu: pin, rename, fork, move, archive, delete. Each row
// builds it the first time it opens; `present()` shows it with the row's current menu state,
// at the pointer, or under the item given (opened from the keyboard). Renaming and the
// delete question are the row's: the menu asks for them.
KestroveMenu {
    id: menu
    objectName: "threadMenu"
    required property SidebarPresenterBase presenter
    required property string threadId
    required property string workspaceId
    required property threadMenuState menuState
    signal renameRequested()
    signal confirmDeleteRequested()
    // "Move to Project" is offered only when there is somewhere to move to.
    property bool moveInMenu: true
    function present(below: Item) {
        const hasMove = menu.menuState.moveDestinations.length > 0
        if (hasMove && !moveInMenu) {
            insertMenu(3, moveMenu)
            moveInMenu = true
        } else if (!hasMove && moveInMenu) {
            takeMenu(3)
            moveInMenu = false
        }
        if (below)
            popupBelow(below)
        else
            popup()
    }
    KestroveMenuItem {
        objectName: "threadMenuPin"
        text: menu.menuState.pinTitle
        visible: menu.menuState.showsPin && !menu.menuState.pinAfterRename
        height: visible ? implicitHeight : 0
        onTriggered: menu.presenter.togglePin(menu.threadId, menu.workspaceId)
    }
    KestroveMenuItem {
        objectName: "threadMenuRename"
        text: menu.menuState.renameTitle
        onTriggered: menu.renameRequested()
    }
    KestroveMenuItem {
        objectName: "threadMenuPinAfterRename"
        text: menu.menuState.pinTitle
        visible: menu.menuState.showsPin && menu.menuState.pinAfterRename
        height: visible ? implicitHeight : 0
        onTriggered: menu.presenter.togglePin(menu.threadId, menu.workspaceId)
    }
    KestroveMenuItem {
        objectName: "threadMenuFork"
        text: menu.menuState.forkTitle
        visible: menu.menuState.showsFork
        height: visible ? implicitHeight : 0
        onTriggered: menu.presenter.forkThread(menu.threadId, menu.workspaceId)
    }
    KestroveMenu {
        id: moveMenu
        objectName: "threadMenuMove"
        title: "Move to Project"
        enabled: menu.menuState.moveEnabled
        Repeater {
            model: menu.menuState.moveDestinations
            delegate: KestroveMenuItem {
                required property moveDestination modelData
                objectName: "moveDestination"
                text: modelData.label
                onTriggered: menu.presenter.moveThread(menu.threadId, menu.workspaceId, modelData.id)
            }
        }
    }
    KestroveMenuItem {
        objectName: "threadMenuArchive"
        text: menu.menuState.archiveTitle
        enabled: menu.menuState.archiveEnabled
        onTriggered: menu.presenter.setArchived(menu.threadId, menu.workspaceId, !menu.menuState.isArchived)
    }
    KestroveMenuSeparator {}
    KestroveMenuItem {
        objectName: "threadMenuDelete"
        text: menu.menuState.deleteTitle
        enabled: menu.menuState.deleteEnabled
        destructive: true
        onTriggered: {
            if (menu.menuState.confirmsDelete)
                menu.confirmDeleteRequested()
            else
                menu.presenter.deleteThread(menu.threadId, menu.workspaceId)
        }
    }
}
