pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar

// The Code section's navigator: the activity inbox, the pinned conversations and one
// section per project, or the way to a first project.
ScrollView {
    id: navigator
    required property SidebarPresenter presenter
    required property SidebarThreadList pinnedThreads
    required property SidebarProjectList projects
    signal chooseProjectRequested()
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
            visible: navigator.presenter.activities.count > 0
            presenter: navigator.presenter
            // The rows below the first screenful wait for the window's first frame.
            allRowsBuilt: navigator.presenter.model === null || navigator.presenter.model.backgroundStarted
            // As many as the window shows at most, in the views' own units (see ChatNavigator).
            firstRows: navigator.presenter.model === null ? 0
                : Math.ceil(navigator.Window.height / navigator.presenter.model.interfaceScale / 42) + 1
        }
        PinnedThreadsSection {
            Layout.fillWidth: true
            Layout.leftMargin: 9
            Layout.rightMargin: 9
            visible: navigator.pinnedThreads.count > 0
            presenter: navigator.presenter
            threads: navigator.pinnedThreads
        }
        Repeater {
            model: navigator.projects
            delegate: WorkspaceSection {
                required holdsSelection
                Layout.fillWidth: true
                Layout.leftMargin: 9
                Layout.rightMargin: 9
                presenter: navigator.presenter
                projects: navigator.projects
            }
        }
        // Without a project there is nothing to list: a line of guidance and the
        // way to one.
        ColumnLayout {
            objectName: "noProjectGuidance"
            visible: navigator.projects.count === 0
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
                onClicked: navigator.chooseProjectRequested()
            }
        }
        Item { Layout.preferredHeight: 13 - 15 }
    }
}
