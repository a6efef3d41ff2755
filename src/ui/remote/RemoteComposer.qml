pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Remote
import Kestrove.Controls
import Kestrove.Common

// The selected host task's prompt box: the composer's card, field, chips, queue panel,
// buttons and popovers over the remote presenter, which holds the logic and reaches the
// paired host through the one remote model.
Item {
    id: composer
    objectName: "remoteComposer"
    readonly property alias controller: controller
    readonly property alias field: fieldScroll.field

    // The one remote model and the app's model, from the view that places the composer
    // (the shell hands them down; an area never reaches up for them).
    property MacRemoteModel remote
    property AppModel appModel

    implicitWidth: 780
    implicitHeight: card.implicitHeight

    RemoteComposerController {
        id: controller
        remote: composer.remote
        model: composer.appModel
        onFocusRequested: composer.field.forceActiveFocus()
    }
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    ComposerCard {
        id: card
        onBlankClicked: composer.field.forceActiveFocus()
        anchors.fill: parent
        maximumWidth: composer.width
        cornerRadius: 12
        focused: composer.field.activeFocus

        ComposerField {
            id: fieldScroll
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            controller: composer.controller
        }

        ListView {
            objectName: "attachmentStrip"
            visible: controller.attachments.count > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 25
            orientation: ListView.Horizontal
            spacing: 6
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: controller.attachments
            delegate: AttachmentChip {
                objectName: "remoteAttachmentChip_" + attachmentID
                implicitHeight: 25
                radius: 7
                sidePadding: 8
                onRemove: controller.removeAttachment(attachmentID)
            }
        }

        // Made anew (closed) each time the task's queue stops being empty.
        Loader {
            objectName: "queueLoader"
            active: controller.showsQueue
            visible: active
            Layout.fillWidth: true
            // A file loaded by URL: Qt 6.4's Loader cannot build a component bound to this file.
            Component.onCompleted: setSource(Qt.resolvedUrl("RemotePromptQueue.qml"), { queue: composer.controller.queue })
        }

        RowLayout {
            objectName: "composerToolbar"
            Layout.fillWidth: true
            spacing: 7

            IconButton {
                variant: "framed"
                id: taskModeButton
                objectName: "taskModeButton"
                symbol: "plus"
                help: "Add photos, files, or change task mode"
                enabled: controller.controlsEnabled
                opacity: enabled ? 1 : 0.5
                onClicked: taskModeMenu.popup(taskModeButton, 0, -taskModeMenu.implicitHeight - 4)
            }

            ComposerChip {
                objectName: "instructionsChip"
                visible: controller.showsInstructionsChip
                enabled: controller.controlsEnabled
                opacity: enabled ? 1 : 0.5
                Layout.maximumWidth: 200
                help: controller.instructionsHelp
                title: controller.instructionsTitle
                symbol: controller.instructionsSymbol
                highlight: controller.instructionsHighlight
                showsChevron: true
                onClicked: controller.showProjectInstructions = true
            }

            ComposerChip {
                id: runWithChip
                objectName: "runWithChip"
                enabled: controller.controlsEnabled
                opacity: enabled ? 1 : 0.5
                Layout.maximumWidth: 220
                help: "Choose host provider, model, effort, and view usage"
                open: controller.showRunWith
                title: controller.runWithTitle
                symbol: controller.runWithSymbol
                showsChevron: true
                onClicked: controller.showRunWith = !controller.showRunWith
                // The kit's popover, as the local composer's run-with is, built when first shown.
                PopupLoader {
                    shown: controller.showRunWith
                    sourceComponent: KestrovePopover {
                        objectName: "runWithPopup"
                        y: -implicitHeight - 8
                        onClosed: controller.showRunWith = false
                        contentItem: RunWithPopover {
                            controls: controller.runControls
                            showUsage: controller.showUsage
                            onToggleUsage: controller.showUsage = !controller.showUsage
                        }
                    }
                }
            }

            ComposerChip {
                id: permissionChip
                objectName: "permissionChip"
                enabled: controller.permissionEnabled
                opacity: enabled ? 1 : 0.5
                title: controller.permissionTitle
                symbol: controller.permissionSymbol
                warning: controller.permissionWarning
                showsChevron: true
                onClicked: permissionMenu.popup(permissionChip, 0, -permissionMenu.implicitHeight - 4)
            }

            Item { Layout.fillWidth: true }

            ComposerSendButtons { controller: composer.controller }
        }
    }

    KestroveMenu {
        id: taskModeMenu
        objectName: "taskModeMenu"
        KestroveMenuItem {
            objectName: "uploadItem"
            text: "Upload Photos or Files\u2026"
            symbol: "photo.on.rectangle.angled"
            onTriggered: composer.chooseAttachments()
        }
        KestroveMenuSeparator {}
    }
    KestroveMenuEntries {
        menu: taskModeMenu
        first: 2
        entries: controller.workflowRows
        onChosen: (mode) => controller.chooseWorkflow(mode)
    }

    KestroveMenu {
        id: permissionMenu
        objectName: "permissionMenu"
        KestroveMenuSeparator {}
        KestroveMenuItem { text: DesktopText.say("Full Access can only be enabled on the host Mac"); enabled: false }
    }
    KestroveMenuEntries {
        menu: permissionMenu
        entries: controller.permissionRows
        onChosen: (mode) => controller.choosePermission(mode)
    }

    function chooseAttachments() {
        chooser.title = controller.chooserTitle()
        chooser.acceptText = "Upload"
        chooser.imagesOnly = false
        chooser.filesOnly = true
        chooser.folder = controller.chooserFolder()
        chooser.open()
    }

    FileChooser {
        id: chooser
        objectName: "attachmentChooser"
        parent: Overlay.overlay
        anchors.centerIn: parent
        onChosen: (paths) => {
            controller.addPaths(paths)
            composer.field.forceActiveFocus()
        }
    }

    // The usage popover's reset asks here, in the window's own layer.
    KestroveDialog {
        objectName: "resetConfirmation"
        parent: Overlay.overlay
        width: 380
        title: "Use a manual reset credit?"
        visible: controller.runControls.confirmReset
        onClosed: controller.runControls.confirmReset = false
        message: controller.runControls.resetMessage
        footer: KestroveDialogButtons {
            // Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
            KestroveDialogButton { objectName: "cancelResetButton"; text: "Cancel"; compact: true; role: DialogRole.Reject }
            KestroveDialogButton {
                objectName: "confirmResetButton"
                text: "Reset usage"
                prominent: true
                compact: true
                // Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
                role: DialogRole.Accept
                onClicked: controller.runControls.confirmResetUsage()
            }
        }
    }

    KestroveDialog {
        objectName: "dictationErrorDialog"
        parent: Overlay.overlay
        width: 380
        title: "Voice dictation unavailable"
        visible: controller.showingDictationError
        onClosed: controller.showingDictationError = false
        message: controller.dictationError
        footer: KestroveDialogButtons {
            // Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
            KestroveDialogButton { text: "OK"; prominent: true; compact: true; role: DialogRole.Reject }
        }
    }

    ProjectInstructionsEditor {
        id: instructionsEditor
        projectName: controller.projectName
        contextSummary: controller.contextSummary
        onSaved: (text) => controller.saveProjectInstructions(text)
        onClosed: controller.showProjectInstructions = false
    }
    Connections {
        target: controller
        function onFlagsChanged() {
            // The sheet edits the selected project; it closes when there is none to edit.
            if (controller.showProjectInstructions && !instructionsEditor.visible) {
                instructionsEditor.instructions = controller.projectInstructions()
                instructionsEditor.open()
            } else if (!controller.showProjectInstructions && instructionsEditor.visible) {
                instructionsEditor.close()
            }
        }
    }
}
