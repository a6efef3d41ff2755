pragma ComponentBehavior: Bound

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
        IconButton {
            id: menuButton
            objectName: "remoteTaskMenuButton"
            enabled: header.presenter.menuEnabled
            symbol: header.presenter.menuFace
            symbolSize: 13
            tint: header.presenter.copied ? KestroveTheme.acidSoft : KestroveTheme.muted
            fill: KestroveTheme.panel
            downFill: KestroveTheme.panel
            stroke: KestroveTheme.line
            cornerRadius: 7
            help: header.presenter.menuHelp
            onClicked: taskMenu.popup(0, menuButton.height + 4)
            KestroveMenu {
                id: taskMenu
                alignRight: true
                objectName: "remoteTaskMenu"
                KestroveMenuItem {
                    objectName: "remoteCopyConversation"
                    visible: header.presenter.hasTask
                    height: visible ? implicitHeight : 0
                    text: header.presenter.copyTitle
                    symbol: header.presenter.copyIcon
                    onTriggered: header.presenter.copyConversation()
                }
                KestroveMenuItem {
                    objectName: "remoteShareConversation"
                    visible: header.presenter.hasTask
                    height: visible ? implicitHeight : 0
                    text: "Share conversation…"
                    symbol: "square.and.arrow.up"
                    onTriggered: header.presenter.shareConversation()
                }
                KestroveMenuSeparator { visible: header.presenter.hasTask; height: visible ? implicitHeight : 0 }
                KestroveMenuItem {
                    objectName: "remotePinTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: header.presenter.pinTitle
                    symbol: "pin"
                    onTriggered: header.presenter.togglePin()
                }
                KestroveMenuItem {
                    objectName: "remoteRenameTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Rename task…"
                    symbol: "pencil"
                    onTriggered: header.presenter.beginRename()
                }
                KestroveMenuItem {
                    objectName: "remoteArchiveTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Archive task"
                    enabled: header.presenter.archiveEnabled
                    symbol: "archivebox"
                    onTriggered: header.presenter.archive()
                }
                KestroveMenuSeparator { visible: header.presenter.hasTaskAndProject; height: visible ? implicitHeight : 0 }
                KestroveMenuItem {
                    objectName: "remoteDeleteTask"
                    visible: header.presenter.hasTaskAndProject
                    height: visible ? implicitHeight : 0
                    text: "Delete task…"
                    enabled: header.presenter.deleteEnabled
                    symbol: "trash"
                    destructive: true
                    onTriggered: header.presenter.beginDelete()
                }
                KestroveMenuSeparator { visible: header.presenter.hasTaskAndProject; height: visible ? implicitHeight : 0 }
                KestroveMenuItem {
                    objectName: "remoteCreateCheckpoint"
                    text: "Create checkpoint"
                    symbol: "clock.arrow.circlepath"
                    onTriggered: header.presenter.createCheckpoint()
                }
                KestroveMenuItem {
                    objectName: "remoteMoveToIsolated"
                    text: "Move to isolated worktree"
                    enabled: header.presenter.moveEnabled
                    symbol: "square.stack.3d.up"
                    onTriggered: header.presenter.moveToIsolatedWorktree()
                }
                KestroveMenuSeparator {}
                KestroveMenu {
                    id: nextMessageMenu
                    objectName: "remoteNextMessageWith"
                    title: "Next message with"
                    Instantiator {
                        model: header.presenter.handoffProviders
                        delegate: KestroveMenuItem {
                            required property handoffProviderRow modelData
                            objectName: "remoteNextMessage_" + modelData.provider
                            text: modelData.title
                            onTriggered: header.presenter.handoff(modelData.provider, "next_message")
                        }
                        onObjectAdded: (index, object) => nextMessageMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => nextMessageMenu.removeItem(object)
                    }
                }
                KestroveMenu {
                    id: continueMenu
                    objectName: "remoteContinueTaskWith"
                    title: "Continue task with"
                    Instantiator {
                        model: header.presenter.handoffProviders
                        delegate: KestroveMenuItem {
                            required property handoffProviderRow modelData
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

    // Built only while shown; a change of task closes them. Files loaded by URL: Qt 6.4's
    // Loader cannot build a component bound to this file.
    Loader {
        active: header.presenter.renaming
        Component.onCompleted: setSource(Qt.resolvedUrl("RemoteRenameDialog.qml"), { presenter: header.presenter })
    }
    Loader {
        active: header.presenter.confirmingDelete
        Component.onCompleted: setSource(Qt.resolvedUrl("RemoteDeleteDialog.qml"), { presenter: header.presenter })
    }
}
