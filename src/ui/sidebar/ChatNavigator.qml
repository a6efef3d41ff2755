pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar

// The Chat section's navigator: the activity inbox, the pinned conversations, the recent
// ones by day and the archived block.
ScrollView {
    id: navigator
    required property SidebarPresenter presenter
    required property SidebarThreadList recentThreads
    required property SidebarThreadList pinnedThreads
    required property SidebarThreadList archivedThreads
    objectName: "recentConversations"
    contentWidth: availableWidth
    // Until the window's first frame is on screen only the rows of the navigator's first
    // screenful are built, top down, and the others hold their place; all of them are built
    // once the background work starts, after that frame. A restart can leave hundreds of
    // interrupted runs in the inbox above the conversations, and rows below the window's
    // edge would hold up its first frame. The screenful is counted from the window's
    // height in the views' own units (the interface scale zooms them) less what the sidebar
    // shows above the navigator (`heightAbove`), which, unlike the navigator's own height,
    // are known before anything is laid out, over the shortest row (an activity's 42
    // points).
    property real heightAbove: 0
    readonly property bool allRowsBuilt: presenter.model === null || presenter.model.backgroundStarted
    readonly property int firstRows: presenter.model === null ? 0
        : Math.ceil(Math.max(0, Window.height / presenter.model.interfaceScale - heightAbove) / 42) + 1
    // What the inbox and the pinned conversations above leave of them (a header counts as a
    // row) to the recent conversations.
    readonly property int firstRecentRows: Math.max(0, firstRows
        - (presenter.activities.count > 0 ? presenter.activities.count + 1 : 0)
        - (pinnedThreads.count > 0 ? pinnedThreads.count + 1 : 0))
    ColumnLayout {
        width: parent.width
        spacing: 15
        Item { Layout.preferredHeight: 13 - 15 }
        // The inbox, the pinned conversations and the archived block below are each built
        // while it has something to show (a repeater of one, which places it where it
        // stands): a first start has none of them, and its first frame builds none.
        Repeater {
            model: navigator.presenter.activities.count > 0 ? 1 : 0
            delegate: ActivityInboxSection {
                Layout.fillWidth: true
                Layout.leftMargin: 9
                Layout.rightMargin: 9
                presenter: navigator.presenter
                // The rows below the first screenful wait for the window's first frame.
                allRowsBuilt: navigator.allRowsBuilt
                firstRows: navigator.firstRows
            }
        }
        Repeater {
            model: navigator.pinnedThreads.count > 0 ? 1 : 0
            delegate: PinnedThreadsSection {
                Layout.fillWidth: true
                Layout.leftMargin: 9
                Layout.rightMargin: 9
                presenter: navigator.presenter
                threads: navigator.pinnedThreads
            }
        }
        ColumnLayout {
            id: recentBlock
            objectName: "recentBlock"
            Layout.fillWidth: true
            Layout.leftMargin: 9
            Layout.rightMargin: 9
            spacing: 5
            Text {
                visible: navigator.recentThreads.count === 0
                text: "Your conversations will appear here."
                font.pixelSize: KestroveTheme.fontCaption
                color: KestroveTheme.dim
                Layout.leftMargin: 9
                Layout.topMargin: 10
                Layout.bottomMargin: 10
            }
            FirstRowsModel {
                id: firstRecent
                sourceModel: navigator.recentThreads
                limit: navigator.allRowsBuilt ? -1 : navigator.firstRecentRows
            }
            Repeater {
                model: firstRecent
                delegate: Item {
                    id: recentRow
                    required property int index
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
                    required property bool groupHeader
                    required property bool firstGroup
                    required property string group
                    // The day's header and the row, once built (see `firstRows`). (A
                    // repeater of at most one, not a Loader, as in the inbox.)
                    property Item body: null
                    Layout.fillWidth: true
                    implicitHeight: body ? (body as Item).implicitHeight : 42
                    Repeater {
                        model: navigator.allRowsBuilt || recentRow.index < navigator.firstRecentRows ? 1 : undefined
                        onItemAdded: (index, item) => recentRow.body = item
                        delegate: ColumnLayout {
                            width: recentRow.width
                            spacing: 5
                            SidebarSectionHeader {
                                objectName: "dayHeader:" + recentRow.group
                                visible: recentRow.groupHeader
                                Layout.leftMargin: 7
                                Layout.topMargin: recentRow.firstGroup ? 0 : 8
                                title: recentRow.group
                            }
                            SidebarThreadRow {
                                Layout.fillWidth: true
                                presenter: navigator.presenter
                                threadId: recentRow.threadId
                                workspaceId: recentRow.workspaceId
                                title: recentRow.title
                                isPinned: recentRow.isPinned
                                imported: recentRow.imported
                                queuedCount: recentRow.queuedCount
                                queueHelp: recentRow.queueHelp
                                secondLine: recentRow.secondLine
                                status: recentRow.status
                                providerSymbol: recentRow.providerSymbol
                                selected: recentRow.selected
                            }
                        }
                    }
                }
            }
            // The rows still to come, at the height of a row not yet built.
            Item {
                objectName: "recentToCome"
                visible: firstRecent.hiddenRows > 0
                Layout.fillWidth: true
                implicitHeight: firstRecent.hiddenRows * (42 + recentBlock.spacing) - recentBlock.spacing
            }
        }
        Repeater {
            model: navigator.archivedThreads.count > 0 ? 1 : 0
            delegate: ColumnLayout {
                objectName: "archivedBlock"
                Layout.fillWidth: true
                Layout.leftMargin: 9
                Layout.rightMargin: 9
                spacing: 5
                AbstractButton {
                    id: archivedToggle
                    objectName: "archivedToggle"
                    focusPolicy: Qt.TabFocus
                    Layout.fillWidth: true
                    implicitHeight: 30
                    leftPadding: 7
                    rightPadding: 7
                    background: Item { FocusRing { shown: archivedToggle.visualFocus; anchors.margins: 2; cornerRadius: 6 } }
                    onClicked: navigator.presenter.showArchived = !navigator.presenter.showArchived
                    contentItem: RowLayout {
                        spacing: 7
                        ShellIcon { symbol: "archivebox"; size: 11; color: KestroveTheme.muted }
                        Text { text: "ARCHIVED"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 0.8; color: KestroveTheme.muted }
                        Text { text: navigator.archivedThreads.count; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; color: KestroveTheme.dim }
                        Item { Layout.fillWidth: true }
                        ShellIcon { symbol: navigator.presenter.showArchived ? "chevron.down" : "chevron.right"; size: 9; color: KestroveTheme.muted }
                    }
                }
                Repeater {
                    model: navigator.presenter.showArchived ? navigator.archivedThreads : null
                    delegate: SidebarThreadRow { Layout.fillWidth: true; presenter: navigator.presenter }
                }
            }
        }
        Item { Layout.preferredHeight: 13 - 15 }
    }
}
