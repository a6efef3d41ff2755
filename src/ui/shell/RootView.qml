import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrove.Transcript
import Kestrove.Controls
import Kestrove.Shell
import Kestrove.Sidebar

// The whole content of the main window: toolbar, sidebar, the section's detail, banners,
// sheets and dialogs. Sizes are zoomed points; the compact layout starts below 760.
// What the first frame does not show is loaded by URL where it is first needed, so that
// its types (the conversation pane, the Remote and Imagine sections, the palette, the
// sheets) are not loaded with this file.
Rectangle {
    id: root
    objectName: "rootView"
    color: KestroveTheme.canvas

    onWidthChanged: ShellState.layout.updateLayout(width)
    Component.onCompleted: ShellState.appear(width)

    WindowToolbar {
        id: toolbar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    // The body below the toolbar: the sidebar beside the section's detail. (Placed in the
    // view itself, as the scrim and the compact sidebar are, rather than in a frame of their
    // own: Qt's hover check, run on every frame in which an item changed, maps the pointer into
    // every item between the window and the one under the pointer.)
    RowLayout {
        id: mainRow
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        spacing: 0
        ShellSidebar {
            objectName: "sidebarColumn"
            visible: ShellState.layout.sidebarVisible && !ShellState.layout.compactLayout
            Layout.preferredWidth: ShellState.layout.sidebarWidth
            Layout.fillHeight: true
        }
        Rectangle {
            objectName: "sidebarDivider"
            visible: ShellState.layout.sidebarVisible && !ShellState.layout.compactLayout
            Layout.preferredWidth: KestroveTheme.hairline
            Layout.fillHeight: true
            color: KestroveTheme.line
        }
        Item {
            id: detail
            objectName: "detail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // Below the banners, so that none covers what the section shows.
            Loader {
                anchors.fill: parent
                anchors.topMargin: bannerStack.height > 0 ? bannerStack.y + bannerStack.height + 2 : 0
                Behavior on anchors.topMargin { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                source: ShellState.navigation.detailPage
            }
            // The banners at the top of the detail, each below the last: the update, then
            // the error (the Remote section's own error banner follows below them).
            // Each comes down from the top as it fades in, and goes back up as it fades.
            Column {
                id: bannerStack
                objectName: "bannerStack"
                anchors.top: parent.top
                anchors.topMargin: 10
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 18
                anchors.rightMargin: 18
                spacing: 8
                move: Transition { NumberAnimation { properties: "y"; duration: 180; easing.type: Easing.InOutQuad } }
                Loader {
                    id: updateBannerLoader
                    width: parent.width
                    active: ShellState.updateBanner.showsUpdateBanner || item !== null
                    // Placed in the stack while the banner shows or fades.
                    visible: item !== null && (item as Item).opacity > 0
                    source: "UpdateBannerView.qml"
                }
                Loader {
                    width: parent.width
                    active: ShellState.navigation.errorMessage.length > 0 || item !== null
                    // Placed in the stack while the banner shows or fades.
                    visible: item !== null && (item as Item).opacity > 0
                    source: "ErrorBannerView.qml"
                }
            }
        }
    }

    Rectangle {
        objectName: "compactScrim"
        anchors.fill: mainRow
        color: "black"
        visible: opacity > 0
        opacity: ShellState.layout.compactLayout && ShellState.layout.compactSidebarVisible ? 0.46 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        MouseArea { anchors.fill: parent; onClicked: ShellState.layout.closeCompactSidebar() }
    }
    // From here on the sheets, banners and details are components that Loaders build, and
    // Qt 6.4's Loader cannot build a bound component; so they read this view by its ids,
    // unbound.
    // qmllint disable unqualified
    // Built the first time the layout turns compact, then kept for its slide.
    Loader {
        active: ShellState.layout.compactLayout || item !== null
        anchors.fill: mainRow
        // The loader covers the body below the toolbar and sizes this item to it; the sidebar
        // is placed within.
        sourceComponent: Component {
            Item {
                id: compactRoom
                ShellSidebar {
                    objectName: "compactSidebar"
                    readonly property bool shown: ShellState.layout.compactLayout && ShellState.layout.compactSidebarVisible
                    width: Math.max(0, Math.min(compactRoom.width - 46, 264))
                    height: compactRoom.height
                    x: shown ? 0 : -width
                    visible: shown || x > -width
                    Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    // The sliding sidebar lies over the conversation: an edge and a shadow part them.
                    Rectangle {
                        anchors.left: parent.right
                        width: KestroveTheme.hairline
                        height: parent.height
                        color: KestroveTheme.line
                    }
                    Rectangle {
                        anchors.left: parent.right
                        width: 18
                        height: parent.height
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.38) }
                            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0) }
                        }
                    }
                }
            }
        }
    }

    // The sidebar over the app's model, with the Remote section's navigator.
    component ShellSidebar: SidebarView {
        id: shellSidebar
        appModel: ShellState.model
        remote: ShellState.remote
        panels: ShellState.panels
        remoteNavigator: Component { Loader { source: "RemoteNavigatorPage.qml" } }
        onChooseProjectRequested: ShellState.navigation.chooseProject()
        onSettingsRequested: ShellState.navigation.openSettings()
    }

    // Built the first time it is asked for, then kept (its search state with it). The
    // loader covers the view: the palette is placed over it.
    Loader {
        anchors.fill: parent
        active: ShellState.panels.commandPaletteVisible || item !== null
        source: "CommandPalettePopup.qml"
        // Built closed and bound once complete, so the first opening is seen as one.
        onLoaded: (item as CommandPalettePopup).visible = Qt.binding(() => ShellState.panels.commandPaletteVisible)
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.updateBanner.showsUpdateDecision
        source: "UpdateDecisionDialog.qml"
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.conversation.renaming
        source: "RenameConversationDialog.qml"
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.conversation.confirmingDelete
        source: "DeleteConversationDialog.qml"
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.remoteLink.askingToReplacePairing
        source: "ReplacePairingDialog.qml"
    }

    // The in-app folder chooser, built the first time it is asked for.
    // (Held by the popup type alone, so that the chooser's own types load with it.)
    property T.Popup folderChooser: null
    function chooseProject(): void {
        if (!folderChooser)
            folderChooser = Qt.createComponent("FolderChooser.qml").createObject(root) as T.Popup;
        folderChooser.open();
    }
    Connections {
        target: ShellState.navigation
        function onChooseProjectRequested() { root.chooseProject() }
    }
    Connections {
        target: MenuCommands
        function onChooseProjectRequested() { root.chooseProject() }
    }

    // An agent's request for approval, while one is pending; built only then. The loader
    // covers the view: the sheet is centred over it.
    Loader {
        anchors.fill: parent
        active: TranscriptState.hasPermissionRequest
        source: "PermissionSheetPopup.qml"
    }
    // qmllint enable unqualified
}
