import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Kestrove.Transcript
import Kestrove.Imagine
import Kestrove.Palette
import Kestrove.Remote
import Kestrove.Controls
import Kestrove.Shell
import Kestrove.Sidebar

// The whole content of the main window: toolbar, sidebar, the section's detail, banners,
// sheets and dialogs. Sizes are zoomed points; the compact layout starts below 760.
Rectangle {
    id: root
    objectName: "rootView"
    color: KestroveTheme.canvas
    readonly property string section: ShellState.section

    onWidthChanged: ShellState.updateLayout(width)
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
                visible: ShellState.sidebarVisible && !ShellState.compactLayout
                Layout.preferredWidth: ShellState.sidebarWidth
                Layout.fillHeight: true
            }
            Rectangle {
                objectName: "sidebarDivider"
                visible: ShellState.sidebarVisible && !ShellState.compactLayout
                Layout.preferredWidth: KestroveTheme.hairline
                Layout.fillHeight: true
                color: KestroveTheme.line
            }
            Item {
                id: detail
                objectName: "detail"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Loader {
                    anchors.fill: parent
                    sourceComponent: root.section === "remote" ? remoteDetail
                                   : root.section === "imagine" ? imagineDetail
                                   : ShellState.showsWelcome ? welcomeDetail : conversationDetail
                }
                ErrorBanner {
                    id: errorBanner
                    anchors.top: parent.top
                    anchors.topMargin: 10
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 18
                    anchors.rightMargin: 18
                    visible: opacity > 0
                    opacity: ShellState.errorMessage.length > 0 ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                    // Slides down from the top as it fades in, and back up as it goes.
                    transform: Translate {
                        y: ShellState.errorMessage.length > 0 ? 0 : -16
                        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                    }
                    message: ShellState.errorMessage
                    onDismiss: ShellState.dismissError()
                }
            }
        }

        Rectangle {
            objectName: "compactScrim"
            anchors.fill: parent
            color: "black"
            visible: opacity > 0
            opacity: ShellState.compactLayout && ShellState.compactSidebarVisible ? 0.46 : 0
            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            MouseArea { anchors.fill: parent; onClicked: ShellState.closeCompactSidebar() }
        }
        // Built the first time the layout turns compact, then kept for its slide.
        Loader {
            active: ShellState.compactLayout || item !== null
            sourceComponent: Component {
                ShellSidebar {
                    objectName: "compactSidebar"
                    readonly property bool shown: ShellState.compactLayout && ShellState.compactSidebarVisible
                    width: Math.max(0, Math.min(body.width - 46, 264))
                    height: body.height
                    x: shown ? 0 : -width
                    visible: shown || x > -width
                    Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }

    // The sidebar over the app's model, with the Remote section's navigator.
    component ShellSidebar: SidebarView {
        id: shellSidebar
        appModel: ShellState.model
        remote: ShellState.remote
        remoteNavigator: Component { MacRemoteSidebar { remote: ShellState.remote } }
        onChooseProjectRequested: ShellState.chooseProject()
        onSettingsRequested: ShellState.openSettings()
    }

    Component { id: remoteDetail; MacRemoteDetail { remote: ShellState.remote; appModel: ShellState.model } }
    Component { id: imagineDetail; ImagineView { installCard: imagineInstallCard } }
    Component { id: imagineInstallCard; InstallView {} }
    Component { id: welcomeDetail; WelcomeView {} }
    Component { id: conversationDetail; ConversationView {} }

    UpdateStatusBanner {
        anchors.top: body.top
        anchors.topMargin: 10
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(560, root.width - 36)
        visible: opacity > 0
        opacity: ShellState.showsUpdateBanner ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        transform: Translate {
            y: ShellState.showsUpdateBanner ? 0 : -16
            Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
        }
        status: ShellState.updates
        onAction: ShellState.resolveUpdateBanner()
    }

    // Built the first time it is asked for, then kept (its search state with it).
    Loader {
        active: ShellState.model.commandPaletteVisible || item !== null
        // Built closed and bound once complete, so the first opening is seen as one.
        onLoaded: item.visible = Qt.binding(() => ShellState.model.commandPaletteVisible)
        sourceComponent: Component {
            Popup {
                id: palette
                objectName: "commandPalette"
                parent: root
                modal: true
                width: 560
                height: 500
                padding: 0
                x: (root.width - width) / 2
                y: 60
                onClosed: ShellState.model.commandPaletteVisible = false
                background: null
                contentItem: CommandPaletteView {
                    shown: palette.visible
                    appModel: ShellState.model
                    remote: ShellState.remote
                    onChooseProjectRequested: ShellState.chooseProject()
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        active: ShellState.showsUpdateDecision
        sourceComponent: Component {
            Dialog {
                id: updateDecision
                objectName: "updateDecisionDialog"
                parent: root
                anchors.centerIn: parent
                modal: true
                width: 420
                closePolicy: Popup.NoAutoClose
                title: "Mac is actively working"
                visible: true
                contentItem: Text { text: ShellState.updateDecisionMessage; textFormat: Text.PlainText; color: KestroveTheme.text; wrapMode: Text.Wrap }
                footer: DialogButtonBox {
                    // Destructive: running work is stopped first.
                    Button { objectName: "updateAnywayButton"; text: "Update anyway"; palette.buttonText: KestroveTheme.red; onClicked: ShellState.resolveUpdateDecision("update_anyway") }
                    Button { text: "Wait until idle"; onClicked: ShellState.resolveUpdateDecision("wait_until_idle") }
                    Button { text: "Not now"; onClicked: ShellState.resolveUpdateDecision("not_now") }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        active: ShellState.renaming
        sourceComponent: Component {
            Dialog {
                id: renameDialog
                objectName: "renameDialog"
                parent: root
                anchors.centerIn: parent
                modal: true
                width: 420
                title: "Rename conversation"
                visible: true
                onClosed: ShellState.renaming = false
                contentItem: ColumnLayout {
                    spacing: 10
                    Text { text: "Use a short name that makes this conversation easy to find."; color: KestroveTheme.muted; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    TextField {
                        Layout.fillWidth: true
                        placeholderText: "Conversation name"
                        text: ShellState.renameTitle
                        onTextEdited: ShellState.renameTitle = text
                        onAccepted: if (ShellState.renameEnabled) ShellState.commitRename()
                    }
                }
                footer: DialogButtonBox {
                    Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: ShellState.renaming = false }
                    Button { text: "Rename"; enabled: ShellState.renameEnabled; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole; onClicked: ShellState.commitRename() }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        active: ShellState.confirmingDelete
        sourceComponent: Component {
            Dialog {
                objectName: "deleteDialog"
                parent: root
                anchors.centerIn: parent
                modal: true
                width: 420
                title: "Delete this conversation?"
                visible: true
                onClosed: ShellState.confirmingDelete = false
                contentItem: Text { text: "The conversation history is removed from kestrove. Project files are not deleted."; color: KestroveTheme.muted; wrapMode: Text.Wrap }
                footer: DialogButtonBox {
                    Button { text: "Delete Conversation"; onClicked: ShellState.commitDelete() }
                    Button { text: "Cancel"; onClicked: ShellState.confirmingDelete = false }
                }
            }
        }
    }

    // Built only while it is shown.
    Loader {
        active: ShellState.askingToReplacePairing
        sourceComponent: Component {
            Dialog {
                objectName: "replacePairingDialog"
                parent: root
                anchors.centerIn: parent
                modal: true
                width: 420
                closePolicy: Popup.CloseOnEscape
                title: "Replace the saved pairing?"
                visible: true
                onClosed: ShellState.keepSavedPairing()
                contentItem: Text { text: ShellState.replacePairingMessage; textFormat: Text.PlainText; color: KestroveTheme.muted; wrapMode: Text.Wrap }
                footer: DialogButtonBox {
                    Button { objectName: "replacePairingButton"; text: "Replace"; onClicked: ShellState.replacePairing() }
                    Button { objectName: "keepPairingButton"; text: "Cancel"; onClicked: ShellState.keepSavedPairing() }
                }
            }
        }
    }

    // The folder chooser is built the first time it is asked for: it is heavy to load.
    Component {
        id: folderChooserComponent
        FolderDialog {
            objectName: "folderChooser"
            title: "Choose a project"
            acceptLabel: "Open Project"
            onAccepted: ShellState.addProject(selectedFolder)
        }
    }
    property var folderChooser: null
    function chooseProject() {
        if (!folderChooser)
            folderChooser = folderChooserComponent.createObject(root);
        folderChooser.open();
    }
    Connections {
        target: ShellState
        function onChooseProjectRequested() { root.chooseProject() }
    }
    Connections {
        target: MenuCommands
        function onChooseProjectRequested() { root.chooseProject() }
    }

    // An agent's request for approval, while one is pending; built only then.
    Loader {
        active: TranscriptState.hasPermissionRequest
        sourceComponent: Component {
            PermissionSheet {
                parent: root
                anchors.centerIn: parent
                visible: true
            }
        }
    }
}
