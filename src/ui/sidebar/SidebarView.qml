pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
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
            id: identity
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
            id: primaryActions
            objectName: "primaryActions"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 7
            spacing: KestroveTheme.spacingXXS
            SidebarPrimaryAction {
                id: newChatAction
                objectName: "sidebarNewChat"
                Layout.fillWidth: true
                text: "New chat"
                symbol: "square.and.pencil"
                shortcut: sidebar.presenter.newChatShortcut
                enabled: sidebar.presenter.newChatEnabled
                onClicked: sidebar.presenter.newChat()
            }
            SidebarPrimaryAction {
                id: searchAction
                objectName: "sidebarSearch"
                Layout.fillWidth: true
                text: "Search"
                symbol: "magnifyingglass"
                shortcut: sidebar.presenter.searchShortcut
                onClicked: if (sidebar.panels) sidebar.panels.openPalette()
            }
        }

        SidebarSectionPicker {
            id: sectionPicker
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            presenter: sidebar.presenter
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        // The selected section's navigator. The Chat section's is this file's own, by a
        // repeater of one rather than a Loader: Qt 6.4's Loader cannot build a component bound
        // to this file. The Code and Imagine sections' are loaded by address, so that their
        // types load the first time their section shows; the Remote section's comes from the
        // shell. The area takes the navigator's implicit size and, as a loader, is a focus
        // scope.
        FocusScope {
            id: navigatorArea
            objectName: "sidebarNavigator"
            Layout.fillWidth: true
            Layout.fillHeight: true
            property Item navigator: null
            implicitWidth: navigator ? (navigator as Item).implicitWidth : remoteNavigatorLoader.implicitWidth
            implicitHeight: navigator ? (navigator as Item).implicitHeight : remoteNavigatorLoader.implicitHeight
            Repeater {
                model: 1
                delegate: sidebar.presenter.section === "build" || sidebar.presenter.section === "imagine"
                        || sidebar.presenter.section === "remote" ? null : chatNavigator
                onItemAdded: (index, item) => navigatorArea.navigator = item as Item
                onItemRemoved: (index, item) => {
                    if (navigatorArea.navigator === item)
                        navigatorArea.navigator = null
                }
            }
            Loader {
                id: sectionNavigatorLoader
                anchors.fill: parent
                readonly property string section: sidebar.presenter.section
                property Item shown: null
                function follow(): void {
                    if (section === "build") {
                        setSource(Qt.resolvedUrl("ProjectsNavigator.qml"), {
                            presenter: sidebar.presenter,
                            pinnedThreads: pinnedList,
                            projects: projectList
                        })
                    } else if (section === "imagine") {
                        setSource(Qt.resolvedUrl("ImagineNavigator.qml"), { presenter: sidebar.presenter })
                    } else {
                        source = ""
                    }
                }
                onSectionChanged: follow()
                Component.onCompleted: follow()
                onItemChanged: {
                    if (item || navigatorArea.navigator === shown)
                        navigatorArea.navigator = item as Item
                    shown = item as Item
                }
                Connections {
                    target: sectionNavigatorLoader.item
                    ignoreUnknownSignals: true
                    function onChooseProjectRequested() { sidebar.chooseProjectRequested() }
                }
            }
            Loader {
                id: remoteNavigatorLoader
                anchors.fill: parent
                sourceComponent: sidebar.presenter.section === "remote" ? sidebar.remoteNavigator : null
            }
        }

        ColumnLayout {
            objectName: "sidebarFooter"
            Layout.fillWidth: true
            spacing: 0
            Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
            // Built while the Code section shows (a repeater of one places it here).
            Repeater {
                model: sidebar.presenter.section === "build" ? 1 : 0
                delegate: SidebarFooterLabel {
                    objectName: "sidebarOpenProject"
                    Layout.fillWidth: true
                    text: "Open project"
                    symbol: "folder.badge.plus"
                    onClicked: sidebar.chooseProjectRequested()
                }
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

    // How far down the column the navigator starts, in the views' units: the heights of
    // what stands above it, summed from its parts, which (unlike the column's layout and
    // the navigator's own place) are known when the navigator is built.
    readonly property real navigatorTop: identity.Layout.preferredHeight
        + newChatAction.implicitHeight + primaryActions.spacing + searchAction.implicitHeight
        + primaryActions.Layout.bottomMargin
        + sectionPicker.laidOutHeight + sectionPicker.Layout.bottomMargin
        + KestroveTheme.hairline

    // The Chat section's navigator, built in the area above and filling it.
    Component {
        id: chatNavigator
        ChatNavigator {
            anchors.fill: parent
            heightAbove: sidebar.navigatorTop
            presenter: sidebar.presenter
            recentThreads: recentList
            pinnedThreads: pinnedList
            archivedThreads: archivedList
        }
    }
}
