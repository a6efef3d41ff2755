import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// A conversation row's context menu. Its state is read afresh each time it opens.
SidebarThreadMenu {
    id: threadMenu
    // The row whose rename and delete questions the menu asks for.
    required property SidebarThreadRow row
    menuState: threadMenu.presenter.threadMenuState(threadMenu.threadId, threadMenu.workspaceId)
    function show(below: Item) {
        threadMenu.menuState = threadMenu.presenter.threadMenuState(threadMenu.threadId, threadMenu.workspaceId)
        threadMenu.present(below)
    }
    onRenameRequested: threadMenu.row.rename()
    onConfirmDeleteRequested: threadMenu.row.confirmDelete()
}
