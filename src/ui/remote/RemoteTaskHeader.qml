import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Remote
import Kestrove.Controls

// The bar over the host task: its title, where it runs and why, its checkpoints, and the
// actions menu (copy or share as Markdown, pin, rename, archive, delete, checkpoint,
// isolated worktree, hand-offs to another provider).
Rectangle {
    id: header
    objectName: "remoteTaskHeader"
    required property RemoteTaskPresenter presenter
    implicitHeight: 48
    color: KestroveTheme.workspace

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        spacing: 10
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "remoteTaskTitle"
                Layout.fillWidth: true
                text: header.presenter.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
            Row {
                Layout.fillWidth: true
                spacing: 5
                Text { objectName: "remoteTaskSubtitle"; text: header.presenter.subtitle; font.pixelSize: 11; color: KestroveTheme.dim }
                Text { visible: header.presenter.routingReason.length > 0; text: "·"; font.pixelSize: 11; color: KestroveTheme.dim }
                Text {
                    objectName: "remoteTaskRoutingReason"
                    visible: text.length > 0
                    width: Math.min(implicitWidth, header.width * 0.5)
                    text: header.presenter.routingReason
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 11
                    color: KestroveTheme.dim
                }
            }
        }
        Row {
            objectName: "remoteCheckpointBadge"
            visible: header.presenter.checkpointCount > 0
            spacing: 4
            Text { objectName: "remoteCheckpointCount"; text: header.presenter.checkpointCount; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
            ShellIcon { symbol: "clock.arrow.circlepath"; size: 11; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
        }
        ToolButton {
            id: menuButton
            objectName: "remoteTaskMenuButton"
            implicitWidth: 28
            implicitHeight: 28
            enabled: header.presenter.menuEnabled
            Accessible.name: header.presenter.menuHelp
            ToolTip.visible: hovered
            ToolTip.text: header.presenter.menuHelp
            ToolTip.delay: 600
            onClicked: taskMenu.popup(0, menuButton.height + 4)
            contentItem: Item {
                ShellIcon {
                    objectName: "remoteTaskMenuFace"
                    anchors.centerIn: parent
                    symbol: header.presenter.menuFace
                    size: 13
                    color: header.presenter.copied ? KestroveTheme.acidSoft : KestroveTheme.muted
                    opacity: menuButton.enabled ? 1 : 0.4
                }
            }
            background: Rectangle {
                radius: 7
                color: KestroveTheme.panel
                border.color: KestroveTheme.line
                border.width: 1
            }
            Menu {
                id: taskMenu
                objectName: "remoteTaskMenu"
                MenuItem {
                    objectName: "remoteCopyConversation"
                    visible: header.presenter.hasTask
                    height: visible ? implicitHeight : 0
                    text: header.presenter.copyTitle
                    icon.name: ShellIcons.name(header.presenter.copyIcon)
                    onTriggered: header.presenter.copyConversation()
                }
                MenuItem {
                    objectName: "remoteShareConversation"
                    visible: header.presenter.hasTask
                    height: visible ? implicitHeight : 0
                    text: "Share conversation…"
                    icon.name: ShellIcons.name("square.and.arrow.up")
                    onTriggered: header.presenter.shareConversation()
                }
                MenuSeparator { visible: header.presenter.hasTask; height: visible ? implicitHeight : 0 }
                MenuItem {
                    objectName: "remotePinTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: header.presenter.pinTitle
                    icon.name: ShellIcons.name("pin")
                    onTriggered: header.presenter.togglePin()
                }
                MenuItem {
                    objectName: "remoteRenameTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Rename task…"
                    icon.name: ShellIcons.name("pencil")
                    onTriggered: header.presenter.beginRename()
                }
                MenuItem {
                    objectName: "remoteArchiveTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Archive task"
                    enabled: header.presenter.archiveEnabled
                    icon.name: ShellIcons.name("archivebox")
                    onTriggered: header.presenter.archive()
                }
                MenuSeparator { visible: header.presenter.hasTaskAndProject; height: visible ? implicitHeight : 0 }
                MenuItem {
                    objectName: "remoteDeleteTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Delete task…"
                    enabled: header.presenter.deleteEnabled
                    icon.name: ShellIcons.name("trash")
                    palette.windowText: KestroveTheme.red
                    onTriggered: header.presenter.beginDelete()
                }
                MenuSeparator { visible: header.presenter.hasTaskAndProject; height: visible ? implicitHeight : 0 }
                MenuItem {
                    objectName: "remoteCreateCheckpoint"
                    text: "Create checkpoint"
                    icon.name: ShellIcons.name("clock.arrow.circlepath")
                    onTriggered: header.presenter.createCheckpoint()
                }
                MenuItem {
                    objectName: "remoteMoveToIsolated"
                    text: "Move to isolated worktree"
                    enabled: header.presenter.moveEnabled
                    icon.name: ShellIcons.name("square.stack.3d.up")
                    onTriggered: header.presenter.moveToIsolatedWorktree()
                }
                MenuSeparator {}
                Menu {
                    id: nextMessageMenu
                    objectName: "remoteNextMessageWith"
                    title: "Next message with"
                    Instantiator {
                        model: header.presenter.handoffProviders
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "remoteNextMessage_" + modelData.provider
                            text: modelData.title
                            onTriggered: header.presenter.handoff(modelData.provider, "next_message")
                        }
                        onObjectAdded: (index, object) => nextMessageMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => nextMessageMenu.removeItem(object)
                    }
                }
                Menu {
                    id: continueMenu
                    objectName: "remoteContinueTaskWith"
                    title: "Continue task with"
                    Instantiator {
                        model: header.presenter.handoffProviders
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "remoteContinueTask_" + modelData.provider
                            text: modelData.title
                            onTriggered: header.presenter.handoff(modelData.provider, "continue_task")
                        }
                        onObjectAdded: (index, object) => continueMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => continueMenu.removeItem(object)
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: KestroveTheme.hairline
        color: KestroveTheme.line
    }

    // Built only while shown; a change of task closes them.
    Loader {
        active: header.presenter.renaming
        sourceComponent: Component {
            Dialog {
                objectName: "remoteRenameDialog"
                parent: Overlay.overlay
                anchors.centerIn: parent
                modal: true
                width: 420
                title: "Rename task"
                visible: true
                onClosed: header.presenter.renaming = false
                contentItem: ColumnLayout {
                    spacing: 10
                    Text { text: "Rename this task on the host Mac."; color: KestroveTheme.muted; wrapMode: Text.Wrap; Layout.fillWidth: true }
                    TextField {
                        objectName: "remoteRenameField"
                        Layout.fillWidth: true
                        placeholderText: "Task name"
                        text: header.presenter.renameTitle
                        onTextEdited: header.presenter.renameTitle = text
                    }
                }
                footer: DialogButtonBox {
                    Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: header.presenter.renaming = false }
                    Button { objectName: "remoteRenameButton"; text: "Rename"; enabled: header.presenter.canRename; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole; onClicked: header.presenter.rename() }
                }
            }
        }
    }
    Loader {
        active: header.presenter.confirmingDelete
        sourceComponent: Component {
            Dialog {
                objectName: "remoteDeleteDialog"
                parent: Overlay.overlay
                anchors.centerIn: parent
                modal: true
                width: 420
                title: "Delete this task?"
                visible: true
                onClosed: header.presenter.confirmingDelete = false
                contentItem: Text {
                    text: "The conversation history is removed from the host Mac. Project files are not deleted."
                    color: KestroveTheme.muted
                    wrapMode: Text.Wrap
                }
                footer: DialogButtonBox {
                    Button { objectName: "remoteDeleteButton"; text: "Delete Task"; palette.buttonText: KestroveTheme.red; DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole; onClicked: header.presenter.deleteTask() }
                    Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole; onClicked: header.presenter.confirmingDelete = false }
                }
            }
        }
    }
}
