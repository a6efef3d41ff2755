import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Transcript
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Shell

// The trailing toolbar cluster: remote link state, Imagine progress, or the selected
// conversation's pill, state, Git, inspector, folder and actions; always the host menu.
RowLayout {
    id: actions
    objectName: "windowToolbarActions"
    property bool compact: false
    spacing: 7
    readonly property string section: ShellState.navigation.section

    // A control of another section, or of a project, which the first frame does not show:
    // built the first time it shows and then kept, placed by the row only while it shows.
    component BuiltWhenShown: Loader {
        property bool shows
        active: shows || item !== null
        visible: shows
    }

    // Remote section.
    Row {
        objectName: "remoteStatus"
        visible: actions.section === "remote"
        spacing: KestroveTheme.spacingS
        Rectangle { width: 6; height: 6; radius: 3; anchors.verticalCenter: parent.verticalCenter; color: ShellState.remoteLink.remoteConnected ? KestroveTheme.acid : KestroveTheme.warning }
        Text { text: ShellState.remoteLink.remoteStatusText; textFormat: Text.PlainText; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; anchors.verticalCenter: parent.verticalCenter }
    }
    BuiltWhenShown {
        shows: actions.section === "remote" && ShellState.remoteLink.remoteButton.length > 0
        sourceComponent: Component {
            IconButton {
                objectName: "remoteConnectionButton"
                symbol: ShellState.remoteLink.remoteButton === "disconnect" ? "rectangle.portrait.and.arrow.right" : "arrow.triangle.2.circlepath"
                help: ShellState.remoteLink.remoteButton === "disconnect" ? "Disconnect from host" : "Reconnect to host"
                onClicked: ShellState.remoteLink.toggleRemoteConnection()
            }
        }
    }

    // Imagine section.
    // Built only while it turns: the first frame has no use for its canvas and animators.
    Loader {
        active: actions.section === "imagine" && ShellState.toolbar.imagineProgress.length > 0 && ShellState.toolbar.imagineWorking
        visible: active
        Layout.preferredWidth: 16
        Layout.preferredHeight: 16
        sourceComponent: Component { KestroveSpinner { objectName: "imagineToolbarSpinner" } }
    }
    Text {
        objectName: "imagineProgressText"
        visible: actions.section === "imagine" && ShellState.toolbar.imagineProgress.length > 0
        text: ShellState.toolbar.imagineProgress
        textFormat: Text.PlainText
        color: KestroveTheme.muted
        font.pixelSize: KestroveTheme.fontCaption
    }

    // Chat and Code sections.
    ProviderStatusPill { visible: ShellState.toolbar.showsConversationTools }
    Row {
        objectName: "connectionState"
        visible: ShellState.toolbar.showsConnectionState
        spacing: 5
        Rectangle { width: 6; height: 6; radius: 3; anchors.verticalCenter: parent.verticalCenter; color: ShellState.toolbar.connectionColor }
        Text { objectName: "connectionLabel"; text: ShellState.toolbar.connectionLabel; textFormat: Text.PlainText; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; anchors.verticalCenter: parent.verticalCenter }
    }
    BuiltWhenShown {
        shows: ShellState.toolbar.showsGitReview
        source: "GitReviewButton.qml"
    }
    BuiltWhenShown {
        shows: ShellState.toolbar.showsInspectorToggle
        sourceComponent: Component {
            IconButton {
                objectName: "inspectorToggle"
                symbol: "sidebar.trailing"
                tint: ShellState.toolbar.inspectorShown ? KestroveTheme.acidSoft : KestroveTheme.muted
                help: ShellState.toolbar.inspectorHelp
                onClicked: ShellState.panels.toggleInspector()
            }
        }
    }
    BuiltWhenShown {
        shows: ShellState.toolbar.showsFinder
        sourceComponent: Component {
            IconButton {
                objectName: "finderButton"
                symbol: "folder"
                help: DesktopText.say("Reveal project in Finder")
                onClicked: ShellState.toolbar.revealProject()
            }
        }
    }
    IconButton {
        id: menuButton
        objectName: "conversationMenuButton"
        visible: ShellState.toolbar.showsConversationMenu
        symbol: ShellState.conversation.copiedConversation ? "checkmark.circle.fill" : "ellipsis.circle"
        tint: ShellState.conversation.copiedConversation ? KestroveTheme.acidSoft : KestroveTheme.muted
        help: ShellState.conversation.conversationMenuHelp
        onClicked: (conversationMenu.built() as KestroveMenu).popupBelow(menuButton)
        // Built the first time it opens.
        PopupLoader {
            id: conversationMenu
            sourceComponent: KestroveMenu {
                objectName: "conversationMenu"
                alignRight: true
                KestroveMenuItem { objectName: "copyConversationItem"; text: ShellState.conversation.copyTitle; symbol: ShellState.conversation.copiedConversation ? "checkmark" : "doc.on.doc"; onTriggered: ShellState.conversation.copyConversation() }
                KestroveMenuItem { text: "Share conversation…"; symbol: "square.and.arrow.up"; onTriggered: ShellState.conversation.shareConversation() }
                KestroveMenuSeparator {}
                KestroveMenuItem { text: ShellState.conversation.pinTitle; symbol: "pin"; onTriggered: ShellState.conversation.togglePin() }
                KestroveMenuItem { text: "Rename conversation…"; symbol: "pencil"; onTriggered: ShellState.conversation.beginRename() }
                KestroveMenuItem { text: "Archive conversation"; symbol: "archivebox"; enabled: ShellState.conversation.archiveEnabled; onTriggered: ShellState.conversation.archiveConversation() }
                KestroveMenuSeparator {}
                KestroveMenuItem { text: "Delete conversation…"; symbol: "trash"; destructive: true; enabled: ShellState.conversation.archiveEnabled; onTriggered: ShellState.conversation.beginDelete() }
            }
        }
    }

    HostDestinationMenu { compact: actions.compact }
}
