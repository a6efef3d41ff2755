pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// One conversation: status mark, title with badges, second line; a click selects it and
// the context menu pins, renames, forks, moves, archives or deletes it. The presenter
// (local or a paired host's) gives the menu's texts and what it shows.
AbstractButton {
    id: row
    focusPolicy: Qt.TabFocus
    required property SidebarPresenterBase presenter
    required property string threadId
    required property string workspaceId
    required property string title
    required property bool isPinned
    required property bool imported
    required property int queuedCount
    required property string queueHelp
    required property string secondLine
    required property string status
    required property string providerSymbol
    required property bool selected
    // The second line's colour; a host task's run status has its own.
    property color secondLineColor: KestroveTheme.dim
    objectName: "threadRow:" + threadId
    hoverEnabled: true
    implicitHeight: content.implicitHeight + 18
    leftPadding: 10
    rightPadding: 10
    topPadding: 9
    bottomPadding: 9
    onClicked: presenter.selectThread(threadId, workspaceId)
    // The selected conversation stays in sight: chosen elsewhere (a project just opened, the
    // palette, an activity) or shown anew with its section, its row scrolls into view.
    onSelectedChanged: if (selected) KestroveTheme.keepInViewOnNextFrame(row)
    Component.onCompleted: if (selected) KestroveTheme.keepInViewOnNextFrame(row)

    property threadMenuState menuState
    function openMenu() { showMenu(null) }
    // From the keyboard the menu opens under the row rather than at the pointer.
    function showMenu(below: Item) {
        menuState = presenter.threadMenuState(threadId, workspaceId)
        const threadMenu = menu.built() as SidebarThreadMenu
        threadMenu.present(below)
    }
    ContextMenuArea { onRequested: row.openMenu() }
    // The context menu's key (the window turns Shift+F10 into it on keyboards without one).
    Keys.onMenuPressed: showMenu(row)

    background: Rectangle {
        id: face
        radius: 8
        color: row.selected ? KestroveTheme.selected
             : row.hovered ? Qt.rgba(KestroveTheme.panel.r, KestroveTheme.panel.g, KestroveTheme.panel.b, 0.75)
             : "transparent"
        FocusRing { shown: row.visualFocus; cornerRadius: face.radius }
    }
    contentItem: RowLayout {
        id: content
        spacing: KestroveTheme.spacingM
        Item {
            objectName: "threadStatus"
            property string kind: row.status
            Layout.preferredWidth: 10
            Layout.preferredHeight: 12
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            // Only the mark of the row's status is built: most rows show the dot.
            ShownLoader {
                anchors.fill: parent
                shown: sourceComponent !== null
                sourceComponent: row.status === "approval" || row.status === "failed" ? attentionMark
                    : row.status === "stopped" || row.status === "completed" ? endMark
                    : row.status === "running" ? runningMark
                    : row.status === "provider" ? providerMark : null
                Component {
                    id: attentionMark
                    ShellIcon {
                        objectName: "threadStatusMark"
                        anchors.centerIn: parent
                        symbol: "exclamationmark.circle.fill"
                        size: 11
                        color: row.status === "approval" ? KestroveTheme.warning : KestroveTheme.red
                    }
                }
                Component {
                    id: endMark
                    ShellIcon {
                        anchors.centerIn: parent
                        symbol: row.status === "completed" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                        size: 11
                        color: row.status === "completed" ? KestroveTheme.acid : KestroveTheme.red
                    }
                }
                Component {
                    id: runningMark
                    KestroveSpinner {
                        objectName: "threadSpinner"
                        variant: "dot"
                        anchors.centerIn: parent
                    }
                }
                Component {
                    id: providerMark
                    ShellIcon {
                        anchors.centerIn: parent
                        symbol: row.providerSymbol
                        size: 11
                        color: row.selected ? KestroveTheme.acid : KestroveTheme.dim
                    }
                }
            }
            Rectangle {
                anchors.centerIn: parent
                visible: row.status === "dot"
                width: 6
                height: 6
                radius: 1.5
                color: row.selected ? KestroveTheme.acid : KestroveTheme.dim
            }
        }
        ColumnLayout {
            spacing: 3
            Layout.fillWidth: true
            RowLayout {
                spacing: 5
                Layout.fillWidth: true
                Text {
                    objectName: "threadTitle"
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: KestroveTheme.fontBody
                    font.weight: row.selected ? Font.Medium : Font.Normal
                    color: row.selected ? KestroveTheme.text : KestroveTheme.muted
                }
                ShellIcon { visible: row.isPinned; symbol: "pin.fill"; size: 11; color: KestroveTheme.acidSoft }
                ShownLoader {
                    shown: row.imported
                    sourceComponent: ShellIcon {
                        symbol: "arrow.down.to.line"
                        size: 11
                        color: KestroveTheme.acidSoft
                        HoverHandler { id: importHover }
                        ToolTip.visible: importHover.hovered
                        ToolTip.text: "Linked from an existing provider session"
                    }
                }
                ShownLoader {
                    shown: row.queuedCount > 0
                    sourceComponent: Rectangle {
                        objectName: "queueBadge"
                        implicitWidth: Math.max(15, queueText.implicitWidth + 10)
                        implicitHeight: 15
                        radius: 7.5
                        color: KestroveTheme.acidSoft
                        Text { id: queueText; anchors.centerIn: parent; text: row.queuedCount; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; color: KestroveTheme.acidInk }
                        HoverHandler { id: queueHover }
                        ToolTip.visible: queueHover.hovered && row.queueHelp !== ""
                        ToolTip.text: row.queueHelp
                    }
                }
            }
            Text {
                objectName: "threadSecondLine"
                Layout.fillWidth: true
                text: row.secondLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                color: row.secondLineColor
            }
        }
    }

    // The menu and its two questions are built the first time they open: a sidebar holds
    // many rows and the user opens few of these.
    PopupLoader {
        id: menu
        sourceComponent: SidebarThreadMenu {
            presenter: row.presenter
            threadId: row.threadId
            workspaceId: row.workspaceId
            menuState: row.menuState
            onRenameRequested: row.rename()
            onConfirmDeleteRequested: row.confirmDelete()
        }
    }
    function rename() {
        (renameDialog.built() as KestroveDialog).open()
    }
    function confirmDelete() {
        (deleteDialog.built() as KestroveDialog).open()
    }
    PopupLoader {
        id: renameDialog
        sourceComponent: KestroveDialog {
            id: renameBox
            objectName: "threadRenameDialog"
            parent: Overlay.overlay
            width: 380
            title: row.menuState.renameAlertTitle
            onAboutToShow: renameField.text = row.menuState.title
            // The name is ready to be typed over, as in every rename sheet.
            initialFocus: renameField
            onOpened: renameField.selectAll()
            contentItem: ColumnLayout {
                spacing: 10
                KestroveTextField {
                    id: renameField
                    objectName: "threadRenameField"
                    Layout.fillWidth: true
                    placeholderText: row.menuState.renamePlaceholder
                    onAccepted: renameBox.accept()
                }
                Text { objectName: "threadRenameMessage"; text: row.menuState.renameMessage; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
            footer: KestroveDialogButtons {
                KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
                KestroveDialogButton {
                    objectName: "threadRenameConfirm"
                    text: "Rename"
                    prominent: true
                    compact: true
                    enabled: row.presenter.canRename(renameField.text)
                    role: DialogRole.Accept
                }
            }
            onAccepted: row.presenter.renameThread(row.threadId, row.workspaceId, renameField.text)
        }
    }
    PopupLoader {
        id: deleteDialog
        sourceComponent: KestroveDialog {
            id: deleteBox
            objectName: "threadDeleteDialog"
            parent: Overlay.overlay
            width: 380
            title: row.menuState.deleteConfirmTitle
            message: row.menuState.deleteConfirmMessage
            footer: KestroveDialogButtons {
                KestroveDialogButton { text: row.menuState.deleteConfirmButton; destructive: true; compact: true; role: DialogRole.Accept; onClicked: { row.presenter.deleteThread(row.threadId, row.workspaceId); deleteBox.close() } }
                KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
            }
        }
    }
}
