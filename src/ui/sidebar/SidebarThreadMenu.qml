pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Sidebar

// A conversation row's context menu: pin, rename, fork, move, archive, delete. Each row
// builds it the first time it opens; `present()` shows it with the row's current menu state,
// at the pointer, or under the item given (opened from the keyboard).
KestroveMenu {
    id: menu
    objectName: "threadMenu"
    // The row (untyped: the row names this menu's type, and QML types may not name each other).
    required property var thread
    // "Move to Project" is offered only when there is somewhere to move to.
    property bool moveInMenu: true
    function present(below) {
        const hasMove = (menu.thread.menuState.moveDestinations || []).length > 0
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
        text: menu.thread.menuState.pinTitle || ""
        visible: menu.thread.menuState.showsPin === true && menu.thread.menuState.pinAfterRename !== true
        height: visible ? implicitHeight : 0
        onTriggered: menu.thread.presenter.togglePin(menu.thread.threadId, menu.thread.workspaceId)
    }
    KestroveMenuItem {
        objectName: "threadMenuRename"
        text: menu.thread.menuState.renameTitle || ""
        onTriggered: menu.thread.rename()
    }
    KestroveMenuItem {
        objectName: "threadMenuPinAfterRename"
        text: menu.thread.menuState.pinTitle || ""
        visible: menu.thread.menuState.showsPin === true && menu.thread.menuState.pinAfterRename === true
        height: visible ? implicitHeight : 0
        onTriggered: menu.thread.presenter.togglePin(menu.thread.threadId, menu.thread.workspaceId)
    }
    KestroveMenuItem {
        objectName: "threadMenuFork"
        text: menu.thread.menuState.forkTitle || ""
        visible: menu.thread.menuState.showsFork !== false
        height: visible ? implicitHeight : 0
        onTriggered: menu.thread.presenter.forkThread(menu.thread.threadId, menu.thread.workspaceId)
    }
    KestroveMenu {
        id: moveMenu
        objectName: "threadMenuMove"
        title: "Move to Project"
        enabled: menu.thread.menuState.moveEnabled === true
        Repeater {
            model: menu.thread.menuState.moveDestinations || []
            delegate: KestroveMenuItem {
                required property var modelData
                objectName: "moveDestination"
                text: modelData.label
                onTriggered: menu.thread.presenter.moveThread(menu.thread.threadId, menu.thread.workspaceId, modelData.id)
            }
        }
    }
    KestroveMenuItem {
        objectName: "threadMenuArchive"
        text: menu.thread.menuState.archiveTitle || ""
        enabled: menu.thread.menuState.archiveEnabled === true
        onTriggered: menu.thread.presenter.setArchived(menu.thread.threadId, menu.thread.workspaceId, !menu.thread.menuState.isArchived)
    }
    KestroveMenuSeparator {}
    KestroveMenuItem {
        objectName: "threadMenuDelete"
        text: menu.thread.menuState.deleteTitle || ""
        enabled: menu.thread.menuState.deleteEnabled === true
        destructive: true
        onTriggered: {
            if (menu.thread.menuState.deleteConfirmTitle)
                menu.thread.confirmDelete()
            else
                menu.thread.presenter.deleteThread(menu.thread.threadId, menu.thread.workspaceId)
        }
    }
}
