import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar

// The window's left column: identity, "New chat" and "Search", the section switch, the
// navigator of the selected section and the footer. Lists and actions come from C++.
Rectangle {
    id: sidebar
    objectName: "sidebarView"
    color: KestroveTheme.sidebar

    // The app's model, the remote connection and the window's panels, from the shell that
    // places the sidebar.
    property AppModel appModel
    property MacRemoteModel remote
    property WindowPanels panels
    // The navigator of the Remote section, made by the shell (the remote views sit above
    // the sidebar); it is shown with this sidebar's presenter.
    property Component remoteNavigator
    signal chooseProjectRequested()
    signal settingsRequested()

    property alias presenter: presenterObject
    SidebarPresenter { id: presenterObject; objectName: "sidebarPresenter"; model: sidebar.appModel; remote: sidebar.remote }
    SidebarThreadList { id: recentList; objectName: "recentThreadList"; model: sidebar.appModel; kind: "recent" }
    SidebarThreadList { id: pinnedList; objectName: "pinnedThreadList"; model: sidebar.appModel; kind: "pinned" }
    SidebarThreadList { id: archivedList; objectName: "archivedThreadList"; model: sidebar.appModel; kind: "archived" }
    SidebarProjectList { id: projectList; objectName: "projectList"; model: sidebar.appModel }
    // Relative times on the rows move on without a model change.
    Timer {
        interval: 60000
        repeat: true
        running: sidebar.visible
        onTriggered: { recentList.refreshTimes(); pinnedList.refreshTimes(); archivedList.refreshTimes() }
    }
    Timer {
        interval: 15000
        repeat: true
        running: sidebar.visible && sidebar.presenter.activities.count > 0
        onTriggered: sidebar.presenter.refreshActivities()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        // The sidebar is one list to the Up and Down arrows, top to bottom.
        property bool arrowKeysMoveFocus: true

        RowLayout {
            objectName: "sidebarIdentity"
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 10
            KestroveMark { size: 28; includesBackground: true }
            ColumnLayout {
                spacing: 1
                Text { text: "kestrove"; font.pixelSize: KestroveTheme.fontCallout; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text { text: "Every model \u00b7 one workspace"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
            }
            Item { Layout.fillWidth: true }
        }

        ColumnLayout {
            objectName: "primaryActions"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 7
            spacing: KestroveTheme.spacingXXS
            SidebarPrimaryAction {
                objectName: "sidebarNewChat"
                Layout.fillWidth: true
                text: "New chat"
                symbol: "square.and.pencil"
                shortcut: sidebar.presenter.newChatShortcut
                enabled: sidebar.presenter.newChatEnabled
                onClicked: sidebar.presenter.newChat()
            }
            SidebarPrimaryAction {
                objectName: "sidebarSearch"
                Layout.fillWidth: true
                text: "Search"
                symbol: "magnifyingglass"
                shortcut: sidebar.presenter.searchShortcut
                onClicked: if (sidebar.panels) sidebar.panels.openPalette()
            }
        }

        ColumnLayout {
            objectName: "sectionPicker"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            spacing: KestroveTheme.spacingXXS
            Repeater {
                model: [
                    { title: "Chat", symbol: "bubble.left.and.bubble.right", section: "chat" },
                    { title: "Code", symbol: "chevron.left.forwardslash.chevron.right", section: "build" },
                    { title: "Imagine", symbol: "sparkles", section: "imagine" }
                ]
                // Unbound like every component of this file (see the navigators below).
                // qmllint disable unqualified
                delegate: SidebarSectionButton {
                    required property var modelData
                    objectName: "sectionButton:" + modelData.section
                    Layout.fillWidth: true
                    text: modelData.title
                    symbol: modelData.symbol
                    selected: sidebar.presenter.section === modelData.section
                    onClicked: sidebar.presenter.selectSection(modelData.section)
                }
                // qmllint enable unqualified
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        Loader {
            objectName: "sidebarNavigator"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: sidebar.presenter.section === "build" ? projectsNavigator
                           : sidebar.presenter.section === "imagine" ? imagineNavigator
                           : sidebar.presenter.section === "remote" ? sidebar.remoteNavigator : chatNavigator
        }

        ColumnLayout {
            objectName: "sidebarFooter"
            Layout.fillWidth: true
            spacing: 0
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
            SidebarFooterLabel {
                objectName: "sidebarOpenProject"
                Layout.fillWidth: true
                visible: sidebar.presenter.section === "build"
                text: "Open project"
                symbol: "folder.badge.plus"
                onClicked: sidebar.chooseProjectRequested()
            }
            SidebarFooterLabel {
                objectName: "sidebarSettings"
                Layout.fillWidth: true
                text: "Settings"
                symbol: "gearshape.fill"
                onClicked: sidebar.settingsRequested()
            }
        }
    }

    // The navigator's Loader builds these components, and Qt 6.4's Loader cannot build a
    // bound component; so they read the sidebar by its id, unbound.
    // qmllint disable unqualified
    Component {
        id: chatNavigator
        ScrollView {
            objectName: "recentConversations"
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 15
                Item { Layout.preferredHeight: 13 - 15 }
                ActivityInboxSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 9
                    Layout.rightMargin: 9
                    visible: sidebar.presenter.activities.count > 0
                    presenter: sidebar.presenter
                }
                PinnedThreadsSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 9
                    Layout.rightMargin: 9
                    visible: pinnedList.count > 0
                    presenter: sidebar.presenter
                    threads: pinnedList
                }
                ColumnLayout {
                    objectName: "recentBlock"
                    Layout.fillWidth: true
                    Layout.leftMargin: 9
                    Layout.rightMargin: 9
                    spacing: 5
                    Text {
                        visible: recentList.count === 0
                        text: "Your conversations will appear here."
                        font.pixelSize: KestroveTheme.fontCaption
                        color: KestroveTheme.dim
                        Layout.leftMargin: 9
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                    }
                    Repeater {
                        model: recentList
                        delegate: ColumnLayout {
                            id: recentRow
                            required property var model
                            required property bool groupHeader
                            required property bool firstGroup
                            required property string group
                            Layout.fillWidth: true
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
                                presenter: sidebar.presenter
                                threadId: recentRow.model.threadId
                                workspaceId: recentRow.model.workspaceId
                                title: recentRow.model.title
                                isPinned: recentRow.model.isPinned
                                imported: recentRow.model.imported
                                queuedCount: recentRow.model.queuedCount
                                queueHelp: recentRow.model.queueHelp
                                secondLine: recentRow.model.secondLine
                                status: recentRow.model.status
                                providerSymbol: recentRow.model.providerSymbol
                                selected: recentRow.model.selected
                            }
                        }
                    }
                }
                ColumnLayout {
                    objectName: "archivedBlock"
                    visible: archivedList.count > 0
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
                        onClicked: sidebar.presenter.showArchived = !sidebar.presenter.showArchived
                        contentItem: RowLayout {
                            spacing: 7
                            ShellIcon { symbol: "archivebox"; size: 11; color: KestroveTheme.muted }
                            Text { text: "ARCHIVED"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 0.8; color: KestroveTheme.muted }
                            Text { text: archivedList.count; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; color: KestroveTheme.dim }
                            Item { Layout.fillWidth: true }
                            ShellIcon { symbol: sidebar.presenter.showArchived ? "chevron.down" : "chevron.right"; size: 9; color: KestroveTheme.muted }
                        }
                    }
                    Repeater {
                        model: sidebar.presenter.showArchived ? archivedList : null
                        delegate: SidebarThreadRow { Layout.fillWidth: true; presenter: sidebar.presenter }
                    }
                }
                Item { Layout.preferredHeight: 13 - 15 }
            }
        }
    }

    Component {
        id: projectsNavigator
        ScrollView {
            objectName: "projectsList"
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 15
                Item { Layout.preferredHeight: 13 - 15 }
                ActivityInboxSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 9
                    Layout.rightMargin: 9
                    visible: sidebar.presenter.activities.count > 0
                    presenter: sidebar.presenter
                }
                PinnedThreadsSection {
                    Layout.fillWidth: true
                    Layout.leftMargin: 9
                    Layout.rightMargin: 9
                    visible: pinnedList.count > 0
                    presenter: sidebar.presenter
                    threads: pinnedList
                }
                Repeater {
                    model: projectList
                    delegate: WorkspaceSection {
                        id: projectSection
                        required property var model
                        Layout.fillWidth: true
                        Layout.leftMargin: 9
                        Layout.rightMargin: 9
                        presenter: sidebar.presenter
                        projects: projectList
                        holdsSelection: projectSection.model.holdsSelection
                    }
                }
                // Without a project there is nothing to list: a line of guidance and the
                // way to one.
                ColumnLayout {
                    objectName: "noProjectGuidance"
                    visible: projectList.count === 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 18
                    Layout.rightMargin: 18
                    Layout.topMargin: 10
                    spacing: 10
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Open a project and start a task"
                        font.pixelSize: KestroveTheme.fontCaption
                        color: KestroveTheme.muted
                    }
                    KestroveButton {
                        objectName: "sidebarChooseProject"
                        text: "Choose a project"
                        symbol: "folder.badge.plus"
                        compact: true
                        onClicked: sidebar.chooseProjectRequested()
                    }
                }
                Item { Layout.preferredHeight: 13 - 15 }
            }
        }
    }

    Component {
        id: imagineNavigator
        ColumnLayout {
            spacing: 0
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 9
                spacing: 10
                Rectangle {
                    objectName: "imagineLibrary"
                    Layout.fillWidth: true
                    implicitHeight: card.implicitHeight + 22
                    radius: 9
                    color: KestroveTheme.selected
                    RowLayout {
                        id: card
                        anchors.fill: parent
                        anchors.margins: 11
                        spacing: 9
                        Item {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            ShellIcon { anchors.centerIn: parent; symbol: "photo.on.rectangle.angled"; size: 16; color: KestroveTheme.acid }
                        }
                        ColumnLayout {
                            spacing: KestroveTheme.spacingXXS
                            Layout.fillWidth: true
                            Text { text: "Creation library"; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.Medium; color: KestroveTheme.text }
                            Text { objectName: "imagineCountLine"; text: sidebar.presenter.imagineCountLine; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
                        }
                    }
                }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: 5
                    Layout.rightMargin: 5
                    text: DesktopText.say("Images and videos generated through Grok Build stay local and open in their native Mac apps.")
                    wrapMode: Text.Wrap
                    lineHeight: 1.25
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
                Item { Layout.fillHeight: true }
            }
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
            RowLayout {
                objectName: "imagineFooter"
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                spacing: KestroveTheme.spacingM
                Rectangle {
                    width: 6
                    height: 6
                    radius: 3
                    color: sidebar.presenter.imagineStatusColor === "red" ? KestroveTheme.red
                         : sidebar.presenter.imagineStatusColor === "acid" ? KestroveTheme.acid
                         : sidebar.presenter.imagineStatusColor === "warning" ? KestroveTheme.warning : KestroveTheme.dim
                }
                Text { objectName: "imagineStatusLabel"; text: sidebar.presenter.imagineStatusLabel; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.muted }
                Item { Layout.fillWidth: true }
            }
        }
    }
    // qmllint enable unqualified
}
