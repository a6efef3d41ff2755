import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar
import Kestrove.Remote

// The paired host in the sidebar: the link in the header, New task and the search over
// the host's tasks and messages, then the hits or the activity inbox and one section per
// host project, and the link in words at the bottom. Without a snapshot an empty state
// takes the place of the controls and the lists. Everything comes from the presenter.
Rectangle {
    id: remoteSidebar
    objectName: "macRemoteSidebar"
    color: KestroveTheme.sidebar

    // The one remote model, handed in by the shell that places this view.
    property MacRemoteModel remote
    property alias presenter: presenterObject
    RemoteSidebarPresenter { id: presenterObject; objectName: "remoteSidebarPresenter"; remote: remoteSidebar.remote }

    function tone(name: string): color {
        return name === "acid" ? KestroveTheme.acid
             : name === "warning" ? KestroveTheme.warning
             : name === "red" ? KestroveTheme.red : KestroveTheme.dim
    }

    // Brings the selected task's row into view as the next frame is laid out, once the list
    // has its rows and its size.
    RemoteRowPositioner { id: rowPositioner; view: navigatorList; rows: remoteSidebar.presenter.rows }

    // Relative times and the inbox's elapsed times move on without a snapshot.
    Timer {
        interval: 60000
        repeat: true
        running: remoteSidebar.visible && remoteSidebar.presenter.hasSnapshot
        onTriggered: remoteSidebar.presenter.refreshTimes()
    }
    Timer {
        interval: 15000
        repeat: true
        running: remoteSidebar.visible && remoteSidebar.presenter.activities.count > 0
        onTriggered: remoteSidebar.presenter.refreshActivities()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The header: "REMOTE", refresh, the link's dot, the host's name and the route.
        Item {
            objectName: "remoteSidebarHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: 64
            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 13
                anchors.rightMargin: 13
                spacing: 7
                Item { Layout.fillHeight: true }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text { text: "REMOTE"; font.pixelSize: 11; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 1.1; color: KestroveTheme.muted }
                    Item { Layout.fillWidth: true }
                    IconButton {
                        objectName: "remoteRefreshButton"
                        side: 20
                        symbol: "arrow.clockwise"
                        symbolSize: 11
                        hoverFill: "transparent"
                        downFill: "transparent"
                        enabled: remoteSidebar.presenter.connected
                        help: "Refresh host"
                        onClicked: remoteSidebar.presenter.refresh()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    Rectangle { objectName: "remoteStatusDot"; property string tone: remoteSidebar.presenter.dotColor; width: 6; height: 6; radius: 3; color: remoteSidebar.tone(tone) }
                    Text {
                        objectName: "remoteHostName"
                        Layout.fillWidth: true
                        text: remoteSidebar.presenter.hostTitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: KestroveTheme.text
                    }
                    Text {
                        objectName: "remoteRouteBadge"
                        visible: text !== ""
                        text: remoteSidebar.presenter.routeBadge
                        font.pixelSize: 11
                        font.bold: true
                        font.family: "monospace"
                        color: KestroveTheme.acid
                    }
                }
                Item { Layout.fillHeight: true }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        // New task and the search field.
        ColumnLayout {
            objectName: "remoteNavigatorControls"
            visible: remoteSidebar.presenter.hasSnapshot
            Layout.fillWidth: true
            Layout.margins: 9
            spacing: 8
            AbstractButton {
                id: newTaskButton
                objectName: "remoteNewTask"
                Layout.fillWidth: true
                implicitHeight: 34
                leftPadding: 10
                rightPadding: 10
                enabled: remoteSidebar.presenter.newTaskEnabled
                opacity: enabled ? 1 : 0.5
                focusPolicy: Qt.TabFocus
                onClicked: remoteSidebar.presenter.newTask()
                background: Rectangle {
                    radius: 8
                    color: KestroveTheme.panelRaised
                    border.color: KestroveTheme.line
                    border.width: 1
                    FocusRing { shown: newTaskButton.visualFocus; cornerRadius: 8 }
                }
                contentItem: RowLayout {
                    spacing: 8
                    ShellIcon { symbol: "square.and.pencil"; size: 11; color: KestroveTheme.text }
                    Text { text: "New task"; font.pixelSize: 11; font.weight: Font.DemiBold; color: KestroveTheme.text }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "remoteNewTaskTarget"
                        Layout.maximumWidth: 120
                        text: remoteSidebar.presenter.newTaskTarget
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: KestroveTheme.dim
                    }
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 34
                radius: 8
                color: KestroveTheme.panel
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    spacing: 7
                    ShellIcon { symbol: "magnifyingglass"; size: 11; color: KestroveTheme.dim }
                    KestroveTextField {
                        id: searchField
                        objectName: "remoteSearchField"
                        Layout.fillWidth: true
                        placeholderText: "Search host tasks and messages"
                        text: remoteSidebar.presenter.searchText
                        onTextEdited: remoteSidebar.presenter.searchText = text
                        font.pixelSize: 11
                        background: null
                        leftPadding: 0
                        rightPadding: 0
                    }
                    IconButton {
                        objectName: "remoteSearchClear"
                        visible: remoteSidebar.presenter.searchText !== ""
                        side: 16
                        symbol: "xmark.circle.fill"
                        symbolSize: 11
                        tint: KestroveTheme.dim
                        hoverFill: "transparent"
                        downFill: "transparent"
                        onClicked: remoteSidebar.presenter.clearSearch()
                    }
                }
            }
        }
        Rectangle { visible: remoteSidebar.presenter.hasSnapshot; Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        // One list over the presenter's rows, so that only the rows in view (and a little
        // around them) are built, however many projects and tasks the host lists: the
        // results and the inbox in its first row, then each project's header, its tasks and
        // its archived toggle.
        ScrollView {
            id: navigatorContent
            objectName: "remoteNavigatorContent"
            visible: remoteSidebar.presenter.hasSnapshot
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Its height comes from the layout alone: sized by the list's content (before
            // the layout places it), the list would build every row.
            implicitHeight: 0
            ScrollBar.vertical.policy: ScrollBar.AsNeeded
            // The list is the scroll view's only child, so that the view scrolls the list
            // itself rather than a flickable around it.
            ListView {
                id: navigatorList
                objectName: "remoteNavigatorList"
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: remoteSidebar.presenter.rows
                footer: Item { width: 1; height: 13 }
                // The results of a new query start at their top, not where the lists were
                // scrolled; a task newly selected is brought into view.
                Connections {
                    target: remoteSidebar.presenter
                    function onSearchTextChanged() {
                        navigatorList.contentY = 0
                    }
                    function onSelectedRowListed() {
                        rowPositioner.bringSelectedIntoView()
                    }
                }
                // The delegate and its parts stay unbound: its Loader builds this file's
                // components, and Qt 6.4's Loader cannot build a bound component.
                // qmllint disable unqualified
                delegate: Item {
                    id: entry
                    required property int index
                    required property string kind
                    required property string workspaceId
                    required property string name
                    required property bool isPinned
                    required property bool expanded
                    required property bool showArchived
                    required property int archivedCount
                    required property string threadId
                    required property string title
                    required property bool imported
                    required property int queuedCount
                    required property string queueHelp
                    required property string secondLine
                    required property string secondLineTone
                    required property string status
                    required property string providerSymbol
                    required property bool selected
                    // Above a project 15 points, or 13 at the top of an empty first row;
                    // above a task and the archived toggle 5.
                    readonly property real gap: kind === "top" ? 0
                        : kind !== "project" ? 5
                        : index === 1 && remoteSidebar.presenter.activities.count === 0 ? 13 : 15
                    width: ListView.view.width
                    // A project row is its header alone (its tasks are the rows that follow),
                    // whose height is known before its layout has measured it: a row of no
                    // height would have the list build every row to fill the view.
                    implicitHeight: kind === "project" ? gap + 24
                        : row.item ? Math.max(0, gap + (row.item as Item).implicitHeight) : 0
                    height: implicitHeight
                    Loader {
                        id: row
                        x: entry.kind === "top" ? 0 : 9
                        y: entry.gap
                        width: entry.width - 2 * x
                        sourceComponent: entry.kind === "top" ? topRow
                            : entry.kind === "project" ? projectRow
                            : entry.kind === "task" ? taskRow : archivedRow
                    }
                    Component {
                        id: topRow
                        ColumnLayout {
                            spacing: 15
                            Item { Layout.preferredHeight: 13 - 15 }
                        ColumnLayout {
                            objectName: "remoteNoHits"
                            visible: remoteSidebar.presenter.content === "noHits"
                            Layout.fillWidth: true
                            Layout.topMargin: 28 - 13
                            spacing: 8
                            ShellIcon { Layout.alignment: Qt.AlignHCenter; symbol: "magnifyingglass"; size: 16; color: KestroveTheme.dim }
                            Text { Layout.alignment: Qt.AlignHCenter; text: "No matching host tasks"; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.muted }
                        }

                        ColumnLayout {
                            objectName: "remoteSearchResults"
                            visible: remoteSidebar.presenter.content === "results"
                            Layout.fillWidth: true
                            Layout.leftMargin: 9
                            Layout.rightMargin: 9
                            spacing: 5
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 7
                                Layout.rightMargin: 7
                                Layout.bottomMargin: 3
                                spacing: 6
                                SidebarSectionHeader { symbol: "text.magnifyingglass"; title: "Results" }
                                Item { Layout.fillWidth: true }
                                Rectangle {
                                    implicitWidth: Math.max(15, countText.implicitWidth + 10)
                                    implicitHeight: 15
                                    radius: 7.5
                                    color: KestroveTheme.panel
                                    Text { id: countText; objectName: "remoteResultCount"; anchors.centerIn: parent; text: remoteSidebar.presenter.hits.count; font.pixelSize: 11; font.bold: true; color: KestroveTheme.muted }
                                }
                            }
                            Repeater {
                                model: remoteSidebar.presenter.content === "results" ? remoteSidebar.presenter.hits : null
                                delegate: AbstractButton {
                                    id: hit
                                    required property string hitId
                                    required property string title
                                    required property string projectLine
                                    required property string snippet
                                    required property string time
                                    required property string symbol
                                    required property string tooltip
                                    required property bool isMessage
                                    objectName: "remoteSearchHit:" + hitId
                                    Layout.fillWidth: true
                                    hoverEnabled: true
                                    leftPadding: 9
                                    rightPadding: 9
                                    topPadding: 8
                                    bottomPadding: 8
                                    ToolTip.visible: hovered
                                    ToolTip.delay: 600
                                    ToolTip.text: tooltip
                                    focusPolicy: Qt.TabFocus
                                    onClicked: remoteSidebar.presenter.openHit(hitId)
                                    background: Rectangle {
                                        radius: 8
                                        color: Qt.rgba(KestroveTheme.panel.r, KestroveTheme.panel.g, KestroveTheme.panel.b, 0.66)
                                        FocusRing { shown: hit.visualFocus; cornerRadius: 8 }
                                    }
                                    contentItem: RowLayout {
                                        spacing: 8
                                        Item {
                                            Layout.preferredWidth: 15
                                            Layout.preferredHeight: 17
                                            Layout.alignment: Qt.AlignTop
                                            ShellIcon { anchors.centerIn: parent; symbol: hit.symbol; size: 11; color: KestroveTheme.acidSoft }
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 3
                                            RowLayout {
                                                id: hitHeading
                                                Layout.fillWidth: true
                                                spacing: 4
                                                // The title takes its room first (whole pixels: layouts round down), the project keeps a few characters.
                                                Text { objectName: "remoteHitTitle"; Layout.preferredWidth: Math.min(Math.ceil(implicitWidth), Math.max(0, hitHeading.width - Math.min(hitProject.implicitWidth, 40) - hitHeading.spacing)); text: hit.title; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.text; WholeTextTip {} }
                                                Text { id: hitProject; Layout.fillWidth: true; Layout.preferredWidth: 0; text: hit.projectLine; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 11; color: KestroveTheme.dim }
                                            }
                                            Text { objectName: "remoteHitSnippet"; Layout.fillWidth: true; text: hit.snippet; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight; font.pixelSize: 11; color: KestroveTheme.muted }
                                            Text { text: hit.time; textFormat: Text.PlainText; font.pixelSize: 11; color: KestroveTheme.dim }
                                        }
                                        ShellIcon { visible: hit.isMessage; Layout.alignment: Qt.AlignTop; Layout.topMargin: 4; symbol: "arrow.right"; size: 11; color: KestroveTheme.dim }
                                    }
                                }
                            }
                        }

                        ActivityInboxSection {
                            Layout.fillWidth: true
                            Layout.leftMargin: 9
                            Layout.rightMargin: 9
                            visible: remoteSidebar.presenter.content === "lists" && remoteSidebar.presenter.activities.count > 0
                            presenter: remoteSidebar.presenter
                        }
                        }
                    }
                    Component {
                        id: projectRow
                        WorkspaceSection {
                            presenter: remoteSidebar.presenter
                            projects: remoteSidebar.presenter.projects
                            workspaceId: entry.workspaceId
                            name: entry.name
                            isPinned: entry.isPinned
                            expanded: entry.expanded
                            symbol: "folder.fill"
                            newTaskEnabled: remoteSidebar.presenter.connected
                            newTaskHelp: ""
                            // The project's rows follow in the list itself.
                            threadsContent: null
                        }
                    }
                    Component {
                        id: taskRow
                        SidebarThreadRow {
                            presenter: remoteSidebar.presenter
                            threadId: entry.threadId
                            workspaceId: entry.workspaceId
                            title: entry.title
                            isPinned: entry.isPinned
                            imported: entry.imported
                            queuedCount: entry.queuedCount
                            queueHelp: entry.queueHelp
                            secondLine: entry.secondLine
                            status: entry.status
                            providerSymbol: entry.providerSymbol
                            selected: entry.selected
                            secondLineColor: remoteSidebar.tone(entry.secondLineTone)
                        }
                    }
                    Component {
                        id: archivedRow
                        BareButton {
                            objectName: "remoteArchivedToggle"
                            implicitHeight: 30
                            leftPadding: 9
                            rightPadding: 9
                            onClicked: remoteSidebar.presenter.projects.setShowArchived(entry.workspaceId, !entry.showArchived)
                            ringRadius: 8
                            contentItem: RowLayout {
                                spacing: 7
                                ShellIcon { symbol: "archivebox"; size: 11; color: KestroveTheme.muted }
                                Text { text: "Archived"; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.muted }
                                Text { text: entry.archivedCount; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.dim }
                                Item { Layout.fillWidth: true }
                                ShellIcon { symbol: entry.showArchived ? "chevron.down" : "chevron.right"; size: 9; color: KestroveTheme.muted }
                            }
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }

        // Without a snapshot: the link in words.
        Item {
            visible: !remoteSidebar.presenter.hasSnapshot
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 9
                ShellIcon { Layout.alignment: Qt.AlignHCenter; symbol: "desktopcomputer.and.macbook"; size: 22; color: KestroveTheme.dim }
                Text {
                    objectName: "remoteEmptyState"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: remoteSidebar.presenter.connectionLabel
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: KestroveTheme.muted
                }
            }
        }

        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
        RowLayout {
            objectName: "remoteSidebarFooter"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            Layout.leftMargin: 13
            Layout.rightMargin: 13
            spacing: 8
            ShellIcon {
                objectName: "remoteFooterIcon"
                symbol: remoteSidebar.presenter.footerSymbol
                size: 11
                color: remoteSidebar.presenter.connected ? KestroveTheme.acidSoft : KestroveTheme.dim
            }
            Text {
                objectName: "remoteConnectionLine"
                Layout.fillWidth: true
                text: remoteSidebar.presenter.connectionLabel
                elide: Text.ElideRight
                font.pixelSize: 11
                font.weight: Font.Medium
                color: KestroveTheme.muted
            }
        }
    }
}
