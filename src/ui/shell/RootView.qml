import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Transcript
import Kestrove.Controls
import Kestrove.Common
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
    readonly property string section: ShellState.navigation.section

    onWidthChanged: ShellState.layout.updateLayout(width)
    Component.onCompleted: ShellState.appear(width)

    WindowToolbar {
        id: toolbar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    Item {
        id: body
        anchors.top: toolbar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        RowLayout {
            id: mainRow
            anchors.fill: parent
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
                    source: root.section === "remote" ? "RemoteDetailPage.qml"
                          : root.section === "imagine" ? "ImagineDetailPage.qml"
                          : ShellState.navigation.showsWelcome ? "WelcomeView.qml" : "ConversationView.qml"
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
                    UpdateStatusBanner {
                        id: updateBanner
                        // The update's step the user closed: the banner stays away until the
                        // update moves on to another step.
                        property string closedStep
                        readonly property string step: status ? status.phase + "\n" + status.label : ""
                        readonly property bool shown: ShellState.updateBanner.showsUpdateBanner && step !== closedStep
                        width: parent.width
                        visible: opacity > 0
                        opacity: shown ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        transform: Translate {
                            y: updateBanner.shown ? 0 : -16
                            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        }
                        status: ShellState.updateBanner.status
                        onAction: ShellState.updateBanner.resolveUpdateBanner()
                        onDismiss: closedStep = step
                    }
                    ErrorBanner {
                        id: errorBanner
                        width: parent.width
                        visible: opacity > 0
                        opacity: ShellState.navigation.errorMessage.length > 0 ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        transform: Translate {
                            y: ShellState.navigation.errorMessage.length > 0 ? 0 : -16
                            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                        }
                        message: ShellState.navigation.errorMessage
                        onDismiss: ShellState.navigation.dismissError()
                    }
                }
            }
        }

        Rectangle {
            objectName: "compactScrim"
            anchors.fill: parent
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
            anchors.fill: parent
            // The loader covers the body and sizes this item to it; the sidebar is placed
            // within.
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
        sourceComponent: Component {
            KestroveDialog {
                id: updateDecision
                objectName: "updateDecisionDialog"
                width: 440
                closePolicy: Popup.NoAutoClose
                title: DesktopText.say("Mac is actively working")
                message: ShellState.updateBanner.updateDecisionMessage
                visible: true
                footer: KestroveDialogButtons {
                    // Destructive: running work is stopped first.
                    KestroveDialogButton { objectName: "updateAnywayButton"; text: "Update anyway"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.updateBanner.resolveUpdateDecision("update_anyway") }
                    KestroveDialogButton { text: "Wait until idle"; compact: true; role: DialogRole.Action; onClicked: ShellState.updateBanner.resolveUpdateDecision("wait_until_idle") }
                    KestroveDialogButton { text: "Not now"; compact: true; role: DialogRole.Reject; onClicked: ShellState.updateBanner.resolveUpdateDecision("not_now") }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.conversation.renaming
        sourceComponent: Component {
            KestroveDialog {
                id: renameDialog
                objectName: "renameDialog"
                title: "Rename conversation"
                visible: true
                onClosed: ShellState.conversation.renaming = false
                // The name is ready to be typed over, as in every rename sheet.
                initialFocus: renameTitleField
                onOpened: renameTitleField.selectAll()
                contentItem: ColumnLayout {
                    spacing: 10
                    Text { text: "Use a short name that makes this conversation easy to find."; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    KestroveTextField {
                        id: renameTitleField
                        objectName: "renameTitleField"
                        Layout.fillWidth: true
                        placeholderText: "Conversation name"
                        text: ShellState.conversation.renameTitle
                        onTextEdited: ShellState.conversation.renameTitle = text
                        onAccepted: if (ShellState.conversation.renameEnabled) ShellState.conversation.commitRename()
                    }
                }
                footer: KestroveDialogButtons {
                    KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.conversation.renaming = false }
                    KestroveDialogButton { text: "Rename"; prominent: true; compact: true; enabled: ShellState.conversation.renameEnabled; role: DialogRole.Accept; onClicked: ShellState.conversation.commitRename() }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.conversation.confirmingDelete
        sourceComponent: Component {
            KestroveDialog {
                objectName: "deleteDialog"
                title: "Delete this conversation?"
                visible: true
                onClosed: ShellState.conversation.confirmingDelete = false
                message: "The conversation history is removed from kestrove. Project files are not deleted."
                footer: KestroveDialogButtons {
                    KestroveDialogButton { text: "Delete Conversation"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.conversation.commitDelete() }
                    KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.conversation.confirmingDelete = false }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        anchors.fill: parent
        active: ShellState.remoteLink.askingToReplacePairing
        sourceComponent: Component {
            KestroveDialog {
                objectName: "replacePairingDialog"
                closePolicy: Popup.CloseOnEscape
                title: "Replace the saved pairing?"
                visible: true
                onClosed: ShellState.remoteLink.keepSavedPairing()
                message: ShellState.remoteLink.replacePairingMessage
                footer: KestroveDialogButtons {
                    KestroveDialogButton { objectName: "replacePairingButton"; text: "Replace"; destructive: true; compact: true; role: DialogRole.Accept; onClicked: ShellState.remoteLink.replacePairing() }
                    KestroveDialogButton { objectName: "keepPairingButton"; text: "Cancel"; compact: true; role: DialogRole.Reject; onClicked: ShellState.remoteLink.keepSavedPairing() }
                }
            }
        }
    }

    // The in-app folder chooser, built the first time it is asked for.
    property FolderChooser folderChooser: null
    function chooseProject(): void {
        if (!folderChooser)
            folderChooser = Qt.createComponent("FolderChooser.qml").createObject(root) as FolderChooser;
        folderChooser.folder = ShellState.navigation.homeFolder();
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
