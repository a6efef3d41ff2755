pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The prompt box at the foot of the conversation: the field, the pending attachments and
// the toolbar, with their popovers and sheets. The logic lives in ComposerController.
Item {
    id: composer
    objectName: "chatComposer"
    readonly property alias controller: controller
    readonly property alias field: fieldScroll.field

    // The app's model, from the view that places the composer.
    property AppModel appModel

    implicitWidth: 780
    implicitHeight: card.implicitHeight

    ComposerController {
        id: controller
        model: composer.appModel
        onFocusRequested: composer.field.forceActiveFocus()
    }
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    // Files and folders dropped anywhere on the composer; a web link is refused.
    DropArea {
        objectName: "composerDropArea"
        parent: card.frameItem
        anchors.fill: parent
        onDropped: (drop) => {
            if (drop.hasUrls && controller.acceptDroppedURLs(drop.urls))
                drop.acceptProposedAction()
        }
    }

    ComposerCard {
        id: card
        onBlankClicked: composer.field.forceActiveFocus()
        anchors.fill: parent
        focused: composer.field.activeFocus

        ComposerField {
            id: fieldScroll
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            controller: composer.controller
        }

            ListView {
                id: strip
                objectName: "attachmentStrip"
                visible: controller.attachments.count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: controller.attachments
                delegate: AttachmentChip {
                    onRemove: controller.removeAttachment(attachmentID)
                }
            }

            RowLayout {
                id: toolbar
                objectName: "composerToolbar"
                Layout.fillWidth: true
                spacing: 7

                IconButton {
                    variant: "framed"
                    id: attachButton
                    objectName: "attachButton"
                    symbol: "plus"
                    help: "Add project context"
                    onClicked: {
                        var menu = (controller.isCodeSection ? codeAttachMenu : chatAttachMenu).built() as Menu
                        menu.popup(attachButton, 0, -menu.implicitHeight - 4)
                    }
                }

                ComposerChip {
                    id: instructionsChip
                    objectName: "instructionsChip"
                    visible: controller.showsInstructionsChip
                    help: controller.instructionsHelp
                    title: "Instructions"
                    symbol: "text.badge.star"
                    highlight: controller.instructionsHighlight
                    showsChevron: true
                    onClicked: controller.showProjectInstructions = true
                }

                ComposerChip {
                    id: providerChip
                    objectName: "providerChip"
                    visible: controller.isCodeSection
                    Layout.maximumWidth: 220
                    help: "Choose provider, model, effort, and view usage"
                    open: controller.showRunWith
                    title: controller.runControls.modelLabel
                    symbol: controller.runControls.routeSymbol
                    showsChevron: true
                    onClicked: controller.showRunWith = !controller.showRunWith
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

                IconButton {
                    variant: "framed"
                    id: permissionButton
                    objectName: "permissionButton"
                    visible: controller.isCodeSection
                    enabled: controller.permissionEnabled
                    opacity: enabled ? 1 : 0.5
                    symbol: controller.permissionSymbol
                    symbolSize: 11
                    tint: controller.permissionWarning ? KestroveTheme.warning : KestroveTheme.muted
                    help: controller.permissionHelp
                    onClicked: {
                        var menu = permissionMenu.built() as Menu
                        menu.popup(permissionButton, 0, -menu.implicitHeight - 4)
                    }
                    PopupLoader {
                        id: permissionMenu
                        sourceComponent: KestroveMenu {
                            id: menu
                            objectName: "permissionMenu"
                            readonly property KestroveMenuEntries rows: KestroveMenuEntries {
                                menu: menu
                                entries: controller.permissionRows
                                onChosen: (mode) => controller.choosePermission(mode)
                            }
                        }
                    }
                }

                AbstractButton {
                    id: queueButton
                    objectName: "queueButton"
                    readonly property string help: controller.queue.help
                    visible: controller.showsQueueButton
                    implicitHeight: 27
                    implicitWidth: queueRow.implicitWidth + 16
                    focusPolicy: Qt.TabFocus
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: help
                    ToolTip.delay: 600
                    background: Rectangle {
                        id: face
                        radius: 7
                        color: KestroveTheme.panel
                        border.color: KestroveTheme.line
                        border.width: 1
                        FocusRing { shown: queueButton.visualFocus; cornerRadius: face.radius }
                    }
                    contentItem: Item {
                        RowLayout {
                            id: queueRow
                            anchors.centerIn: parent
                            spacing: 5
                            ShellIcon { symbol: "text.line.first.and.arrowtriangle.forward"; size: 11; color: KestroveTheme.acidSoft }
                            Text {
                                objectName: "queueCount"
                                text: controller.queue.total
                                font.pixelSize: 11
                                font.weight: Font.DemiBold
                                color: KestroveTheme.acidSoft
                            }
                        }
                    }
                    onClicked: controller.showQueue = !controller.showQueue
                    PopupLoader {
                        shown: controller.showQueue
                        sourceComponent: KestrovePopover {
                            objectName: "queuePopup"
                            y: -implicitHeight - 8
                            width: 340
                            padding: 10
                            onClosed: controller.showQueue = false
                            contentItem: PromptQueuePanel { queue: controller.queue }
                        }
                    }
                }

                Item { Layout.fillWidth: true }

                ComposerSendButtons { controller: composer.controller }
            }
    }

    PopupLoader {
        id: chatAttachMenu
        sourceComponent: KestroveMenu {
            objectName: "chatAttachMenu"
            KestroveMenuItem { text: "Upload Photos\u2026"; symbol: "photo.on.rectangle.angled"; onTriggered: composer.choosePhotos() }
            KestroveMenuItem { text: "Attach Files or Folders\u2026"; symbol: "paperclip"; onTriggered: composer.chooseAttachments() }
            KestroveMenuSeparator {}
            KestroveMenuItem { text: "Continue in Code"; symbol: "chevron.left.forwardslash.chevron.right"; onTriggered: controller.continueInCode() }
        }
    }
    PopupLoader {
        id: codeAttachMenu
        sourceComponent: KestroveMenu {
            id: codeMenu
            objectName: "codeAttachMenu"
            KestroveMenuItem { text: "Upload Photos\u2026"; symbol: "photo.on.rectangle.angled"; onTriggered: composer.choosePhotos() }
            KestroveMenuItem { text: "Attach Files or Folders\u2026"; symbol: "paperclip"; onTriggered: composer.chooseAttachments() }
            KestroveMenuSeparator {}
            KestroveMenuSeparator {}
            KestroveMenuItem { text: DesktopText.say("Reveal Project in Finder"); symbol: "folder"; onTriggered: controller.revealProject() }
            KestroveMenuItem { text: "Open Project in Terminal"; symbol: "terminal"; onTriggered: controller.openProjectInTerminal() }
            // The workflow rows stand after the two pickers and their divider.
            readonly property KestroveMenuEntries workflowRows: KestroveMenuEntries {
                menu: codeMenu
                first: 3
                entries: controller.workflowRows
                onChosen: (mode) => controller.chooseWorkflow(mode)
            }
        }
    }

    function choosePhotos() {
        var chooser = attachmentChooser.built() as FileChooser
        chooser.title = "Upload photos"
        chooser.acceptText = "Upload"
        chooser.imagesOnly = true
        chooser.folder = chooser.picturesFolder()
        chooser.open()
    }
    function chooseAttachments() {
        var chooser = attachmentChooser.built() as FileChooser
        chooser.title = "Add context"
        chooser.acceptText = "Attach"
        chooser.imagesOnly = false
        chooser.folder = controller.chooserFolder()
        chooser.open()
    }

    PopupLoader {
        id: attachmentChooser
        sourceComponent: FileChooser {
            objectName: "attachmentChooser"
            parent: Overlay.overlay
            anchors.centerIn: parent
            onChosen: (paths) => {
                controller.addPaths(paths)
                composer.field.forceActiveFocus()
            }
        }
    }

    PopupLoader {
        shown: controller.showFullAccessConfirmation
        sourceComponent: KestroveDialog {
            id: fullAccessDialog
            objectName: "fullAccessDialog"
            parent: Overlay.overlay
            title: "Enable Full Access?"
            onClosed: controller.showFullAccessConfirmation = false
            message: DesktopText.say("The active provider will skip ordinary approval prompts. Shell commands run with your macOS account's access unless deny rules, hooks, or a configured sandbox block them.")
            footer: KestroveDialogButtons {
                KestroveDialogButton { objectName: "fullAccessCancel"; text: "Cancel"; compact: true; role: DialogRole.Reject }
                KestroveDialogButton {
                    objectName: "fullAccessConfirm"
                    text: "Enable Full Access"
                    destructive: true
                    compact: true
                    role: DialogRole.Accept
                    onClicked: {
                        controller.confirmFullAccess()
                        fullAccessDialog.close()
                    }
                }
            }
        }
    }

    // The usage popover's reset asks here, in the window's own layer.
    PopupLoader {
        shown: controller.runControls.confirmReset
        sourceComponent: KestroveDialog {
            objectName: "resetConfirmation"
            parent: Overlay.overlay
            width: 380
            title: "Use a manual reset credit?"
            onClosed: controller.runControls.confirmReset = false
            message: controller.runControls.resetMessage
            footer: KestroveDialogButtons {
                KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
                KestroveDialogButton {
                    objectName: "confirmResetButton"
                    text: "Reset usage"
                    prominent: true
                    compact: true
                    role: DialogRole.Accept
                    onClicked: controller.runControls.confirmResetUsage()
                }
            }
        }
    }

    PopupLoader {
        shown: controller.showingDictationError
        sourceComponent: KestroveDialog {
            objectName: "dictationErrorDialog"
            parent: Overlay.overlay
            width: 380
            title: "Voice dictation unavailable"
            onClosed: controller.showingDictationError = false
            message: controller.dictationError
            footer: KestroveDialogButtons {
                KestroveDialogButton { text: "OK"; prominent: true; compact: true; role: DialogRole.Reject }
            }
        }
    }

    PopupLoader {
        id: instructionsEditor
        sourceComponent: ProjectInstructionsEditor {
            parent: Overlay.overlay
            anchors.centerIn: parent
            projectName: controller.projectName
            contextSummary: controller.contextSummary
            onSaved: (text) => controller.saveProjectInstructions(text)
            onClosed: controller.showProjectInstructions = false
        }
    }
    Connections {
        target: controller
        function onFlagsChanged() {
            // The sheet has content only for a project; for General it opens nothing.
            var open = instructionsEditor.item as ProjectInstructionsEditor
            if (controller.showProjectInstructions && !(open && open.visible)) {
                if (controller.projectName.length === 0) {
                    controller.showProjectInstructions = false
                    return
                }
                var editor = instructionsEditor.built() as ProjectInstructionsEditor
                editor.instructions = controller.projectInstructions()
                editor.open()
            }
        }
    }
}
