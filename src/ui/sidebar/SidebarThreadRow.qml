pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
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

    function openMenu() { showMenu(null) }
    // From the keyboard the menu opens under the row rather than at the pointer.
    function showMenu(below: Item) {
        const threadMenu = menu.built() as ThreadRowMenu
        threadMenu.show(below)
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
        source: Qt.resolvedUrl("ThreadRowMenu.qml")
        properties: ({ row: row, presenter: row.presenter, threadId: row.threadId, workspaceId: row.workspaceId })
    }
    function rename() {
        (renameDialog.built() as KestroveDialog).open()
    }
    function confirmDelete() {
        (deleteDialog.built() as KestroveDialog).open()
    }
    PopupLoader {
        id: renameDialog
        source: Qt.resolvedUrl("ThreadRenameDialog.qml")
        properties: ({ presenter: row.presenter, threadId: row.threadId, workspaceId: row.workspaceId })
    }
    PopupLoader {
        id: deleteDialog
        source: Qt.resolvedUrl("ThreadDeleteDialog.qml")
        properties: ({ presenter: row.presenter, threadId: row.threadId, workspaceId: row.workspaceId })
    }
}
