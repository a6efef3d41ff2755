pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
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

            ComposerAttachmentStrip {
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
                attachmentCount: controller.attachments.count
                onRemoveRequested: (attachmentID) => controller.removeAttachment(attachmentID)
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
                        source: Qt.resolvedUrl("RunWithPopup.qml")
                        properties: ({ controller: controller })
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
                        source: Qt.resolvedUrl("PermissionMenu.qml")
                        properties: ({ controller: controller })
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
                        source: Qt.resolvedUrl("PromptQueuePopup.qml")
                        properties: ({ controller: controller })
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
        source: Qt.resolvedUrl("CodeAttachMenu.qml")
        properties: ({ composer: composer, controller: controller })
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
        source: Qt.resolvedUrl("AttachmentChooser.qml")
        properties: ({ controller: controller, field: composer.field })
    }

    PopupLoader {
        shown: controller.showFullAccessConfirmation
        source: Qt.resolvedUrl("FullAccessDialog.qml")
        properties: ({ controller: controller })
    }

    // The usage popover's reset asks here, in the window's own layer.
    PopupLoader {
        shown: controller.runControls.confirmReset
        source: Qt.resolvedUrl("ResetUsageDialog.qml")
        properties: ({ controller: controller })
    }

    PopupLoader {
        shown: controller.showingDictationError
        source: Qt.resolvedUrl("DictationErrorDialog.qml")
        properties: ({ controller: controller })
    }

    PopupLoader {
        id: instructionsEditor
        source: Qt.resolvedUrl("ComposerInstructionsEditor.qml")
        properties: ({ controller: controller })
    }
    Connections {
        target: controller
        function onFlagsChanged() {
            // The sheet has content only for a project; for General it opens nothing.
            // (The sheet's type is looked up only once the sheet is built.)
            if (controller.showProjectInstructions && !(instructionsEditor.item
                    && (instructionsEditor.item as ProjectInstructionsEditor).visible)) {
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
