import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Controls

// The prompt box at the foot of the conversation: the field, the pending attachments and
// the toolbar, with their popovers and sheets. The logic lives in ComposerController.
Item {
    id: composer
    objectName: "chatComposer"
    readonly property alias controller: controller
    readonly property alias field: field

    // The app's model, from the view that places the composer.
    property QtObject appModel

    implicitWidth: 780
    implicitHeight: frame.implicitHeight

    ComposerController {
        id: controller
        model: composer.appModel
        onFocusRequested: field.forceActiveFocus()
    }
    Component.onCompleted: controller.appear()
    Component.onDestruction: controller.disappear()

    Rectangle {
        // The composer's shadow, below and behind it.
        anchors.fill: frame
        anchors.topMargin: 9
        anchors.bottomMargin: -9
        radius: 18
        color: "black"
        opacity: 0.24
    }

    Rectangle {
        id: frame
        width: Math.min(composer.width, 780)
        anchors.horizontalCenter: parent.horizontalCenter
        implicitHeight: column.implicitHeight + 22
        radius: 18
        color: KestroveTheme.panelRaised
        border.width: 1
        border.color: field.activeFocus ? KestroveTheme.lineBright : KestroveTheme.line

        // Files and folders dropped anywhere on the composer; a web link is refused.
        DropArea {
            objectName: "composerDropArea"
            anchors.fill: parent
            onDropped: (drop) => {
                if (drop.hasUrls && controller.acceptDroppedURLs(drop.urls))
                    drop.acceptProposedAction()
            }
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 11
            spacing: KestroveTheme.spacingM

            ScrollView {
                id: fieldScroll
                Layout.fillWidth: true
                // One to eight lines, then it scrolls.
                Layout.preferredHeight: Math.min(field.implicitHeight, field.font.pixelSize * 1.35 * 8 + 6)
                TextArea {
                    id: field
                    objectName: "composerField"
                    text: controller.text
                    onTextChanged: controller.text = text
                    placeholderText: controller.placeholder
                    placeholderTextColor: KestroveTheme.dim
                    color: KestroveTheme.text
                    selectionColor: KestroveTheme.selected
                    font.pixelSize: KestroveTheme.fontCallout
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    leftPadding: 4
                    rightPadding: 4
                    topPadding: 3
                    bottomPadding: 3
                    background: null
                    Keys.onReturnPressed: (event) => { event.accepted = controller.handleReturn(event.modifiers, field.inputMethodComposing) }
                    Keys.onEnterPressed: (event) => { event.accepted = controller.handleReturn(event.modifiers, field.inputMethodComposing) }
                }
            }

            ListView {
                id: strip
                objectName: "attachmentStrip"
                visible: controller.attachments.count > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 24
                orientation: ListView.Horizontal
                spacing: KestroveTheme.spacingS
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
                    id: attachButton
                    objectName: "attachButton"
                    variant: "framed"
                    symbol: "plus"
                    help: "Add project context"
                    onClicked: (controller.isCodeSection ? codeAttachMenu : chatAttachMenu).popup(attachButton, 0, -implicitHeight)
                }

                Button {
                    id: instructionsChip
                    objectName: "instructionsChip"
                    visible: controller.showsInstructionsChip
                    flat: true
                    padding: 0
                    background: null
                    focusPolicy: Qt.NoFocus
                    ToolTip.visible: hovered
                    ToolTip.text: controller.instructionsHelp
                    ToolTip.delay: 600
                    contentItem: ComposerChip {
                        title: "Instructions"
                        icon: "text.badge.star"
                        highlight: controller.instructionsHighlight
                        showsChevron: true
                    }
                    onClicked: controller.showProjectInstructions = true
                }

                Button {
                    id: providerChip
                    objectName: "providerChip"
                    visible: controller.isCodeSection
                    flat: true
                    padding: 0
                    background: null
                    focusPolicy: Qt.NoFocus
                    Layout.maximumWidth: 220
                    ToolTip.visible: hovered
                    ToolTip.text: "Choose provider, model, effort, and view usage"
                    ToolTip.delay: 600
                    contentItem: ComposerChip {
                        title: controller.runControls.modelLabel
                        icon: controller.runControls.routeSymbol
                        showsChevron: true
                    }
                    onClicked: controller.showRunWith = !controller.showRunWith
                    Popup {
                        id: runWithPopup
                        objectName: "runWithPopup"
                        y: -implicitHeight - 8
                        margins: 8
                        padding: 0
                        visible: controller.showRunWith
                        onClosed: controller.showRunWith = false
                        background: null
                        contentItem: RunWithPopover {
                            controls: controller.runControls
                            showUsage: controller.showUsage
                            onToggleUsage: controller.showUsage = !controller.showUsage
                        }
                    }
                }

                IconButton {
                    id: permissionButton
                    objectName: "permissionButton"
                    variant: "framed"
                    visible: controller.isCodeSection
                    enabled: controller.permissionEnabled
                    opacity: enabled ? 1 : 0.5
                    symbol: controller.permissionSymbol
                    symbolSize: 11
                    tint: controller.permissionWarning ? KestroveTheme.warning : KestroveTheme.muted
                    help: controller.permissionHelp
                    onClicked: permissionMenu.popup(permissionButton, 0, -implicitHeight)
                    Menu {
                        id: permissionMenu
                        objectName: "permissionMenu"
                    }
                    MenuRows {
                        menu: permissionMenu
                        model: controller.permissionRows
                        choose: (mode) => controller.choosePermission(mode)
                    }
                }

                AbstractButton {
                    id: queueButton
                    objectName: "queueButton"
                    readonly property string help: controller.queue.help
                    visible: controller.showsQueueButton
                    implicitHeight: 27
                    implicitWidth: queueRow.implicitWidth + 16
                    focusPolicy: Qt.NoFocus
                    hoverEnabled: true
                    ToolTip.visible: hovered
                    ToolTip.text: help
                    ToolTip.delay: 600
                    background: Rectangle { radius: 7; color: KestroveTheme.panel; border.color: KestroveTheme.line; border.width: 1 }
                    contentItem: Item {
                        RowLayout {
                            id: queueRow
                            anchors.centerIn: parent
                            spacing: 5
                            ShellIcon { symbol: "text.line.first.and.arrowtriangle.forward"; size: 11; color: KestroveTheme.acidSoft }
                            Text {
                                objectName: "queueCount"
                                text: controller.queue.total
                                font.pixelSize: KestroveTheme.fontCaption
                                font.weight: Font.DemiBold
                                color: KestroveTheme.acidSoft
                            }
                        }
                    }
                    onClicked: controller.showQueue = !controller.showQueue
                    Popup {
                        id: queuePopup
                        objectName: "queuePopup"
                        y: -implicitHeight - 8
                        margins: 8
                        width: 340
                        padding: 10
                        visible: controller.showQueue
                        onClosed: controller.showQueue = false
                        background: Rectangle { color: KestroveTheme.panelRaised; radius: 12; border.color: KestroveTheme.line }
                        contentItem: PromptQueuePanel { queue: controller.queue }
                    }
                }

                Item { Layout.fillWidth: true }

                IconButton {
                    objectName: "stopButton"
                    variant: "framed"
                    visible: controller.showsStop
                    side: 29
                    cornerRadius: 8
                    symbol: "stop.fill"
                    help: "Stop agent"
                    tint: KestroveTheme.text
                    fill: KestroveTheme.panelRaised
                    stroke: KestroveTheme.lineBright
                    onClicked: controller.stopAgent()
                }

                IconButton {
                    objectName: "microphoneButton"
                    variant: "framed"
                    side: 29
                    cornerRadius: 8
                    symbol: controller.listening ? "waveform" : "mic.fill"
                    help: controller.microphoneHelp
                    tint: controller.listening ? KestroveTheme.acidInk : KestroveTheme.muted
                    fill: controller.listening ? KestroveTheme.acid : KestroveTheme.panel
                    stroke: controller.listening ? KestroveTheme.acid : KestroveTheme.line
                    onClicked: controller.toggleDictation()
                }

                IconButton {
                    objectName: "sendButton"
                    variant: "framed"
                    side: 29
                    cornerRadius: 8
                    symbol: controller.sendSymbol
                    symbolSize: 12
                    help: controller.sendHelp
                    enabled: controller.sendEnabled
                    opacity: enabled ? 1 : 0.34
                    tint: KestroveTheme.acidInk
                    fill: KestroveTheme.acid
                    stroke: "transparent"
                    onClicked: controller.submit()
                }
            }
        }
    }

    Menu {
        id: chatAttachMenu
        objectName: "chatAttachMenu"
        MenuItem { text: "Upload Photos\u2026"; icon.name: ShellIcons.name("photo.on.rectangle.angled"); onTriggered: composer.choosePhotos() }
        MenuItem { text: "Attach Files or Folders\u2026"; icon.name: ShellIcons.name("paperclip"); onTriggered: composer.chooseAttachments() }
        MenuSeparator {}
        MenuItem { text: "Continue in Code"; icon.name: ShellIcons.name("chevron.left.forwardslash.chevron.right"); onTriggered: controller.continueInCode() }
    }
    Menu {
        id: codeAttachMenu
        objectName: "codeAttachMenu"
        MenuItem { text: "Upload Photos\u2026"; icon.name: ShellIcons.name("photo.on.rectangle.angled"); onTriggered: composer.choosePhotos() }
        MenuItem { text: "Attach Files or Folders\u2026"; icon.name: ShellIcons.name("paperclip"); onTriggered: composer.chooseAttachments() }
        MenuSeparator {}
        MenuSeparator {}
        MenuItem { text: "Reveal Project in Finder"; icon.name: ShellIcons.name("folder"); onTriggered: controller.revealProject() }
        MenuItem { text: "Open Project in Terminal"; icon.name: ShellIcons.name("terminal"); onTriggered: controller.openProjectInTerminal() }
    }

    // The workflow rows stand after the two pickers and their divider.
    MenuRows {
        menu: codeAttachMenu
        first: 3
        model: controller.workflowRows
        choose: (mode) => controller.chooseWorkflow(mode)
    }

    // Menu entries made from a list of {mode, title, symbol} rows.
    component MenuRows: Instantiator {
        id: rows
        required property Menu menu
        property int first: 0
        property var choose
        delegate: Component {
            MenuItem {
                required property var modelData
                text: modelData.title
                icon.name: ShellIcons.name(modelData.symbol)
                onTriggered: rows.choose(modelData.mode)
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(first + index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }

    function choosePhotos() {
        chooser.title = "Upload photos"
        chooser.acceptText = "Upload"
        chooser.imagesOnly = true
        chooser.folder = chooser.picturesFolder()
        chooser.open()
    }
    function chooseAttachments() {
        chooser.title = "Add context"
        chooser.acceptText = "Attach"
        chooser.imagesOnly = false
        chooser.folder = controller.chooserFolder()
        chooser.open()
    }

    AttachmentChooser {
        id: chooser
        parent: Overlay.overlay
        anchors.centerIn: parent
        function picturesFolder() { return picturesProbe.picturesFolder() }
        onChosen: (paths) => {
            controller.addPaths(paths)
            field.forceActiveFocus()
        }
    }
    FolderListModel { id: picturesProbe }

    Dialog {
        id: fullAccessDialog
        objectName: "fullAccessDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 420
        title: "Enable Full Access?"
        visible: controller.showFullAccessConfirmation
        onClosed: controller.showFullAccessConfirmation = false
        contentItem: Text {
            text: "The active provider will skip ordinary approval prompts. Shell commands run with your macOS account's access unless deny rules, hooks, or a configured sandbox block them."
            wrapMode: Text.Wrap
            color: KestroveTheme.text
        }
        footer: DialogButtonBox {
            Button { objectName: "fullAccessCancel"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "fullAccessConfirm"
                text: "Enable Full Access"
                palette.buttonText: KestroveTheme.red
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    controller.confirmFullAccess()
                    fullAccessDialog.close()
                }
            }
        }
    }

    // The usage popover's reset asks here, in the window's own layer.
    Dialog {
        objectName: "resetConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: "Use a manual reset credit?"
        visible: controller.runControls.confirmReset
        onClosed: controller.runControls.confirmReset = false
        contentItem: Text {
            text: "This consumes one earned Codex reset credit and resets any currently eligible allowance windows."
            wrapMode: Text.Wrap
            color: KestroveTheme.text
        }
        footer: DialogButtonBox {
            Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
            Button {
                objectName: "confirmResetButton"
                text: "Reset usage"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: controller.runControls.confirmResetUsage()
            }
        }
    }

    Dialog {
        objectName: "dictationErrorDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        title: "Voice dictation unavailable"
        visible: controller.showingDictationError
        onClosed: controller.showingDictationError = false
        contentItem: Text { text: controller.dictationError; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: KestroveTheme.text }
        footer: DialogButtonBox {
            Button { text: "OK"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
    }

    ProjectInstructionsEditor {
        id: instructionsEditor
        parent: Overlay.overlay
        anchors.centerIn: parent
        projectName: controller.projectName
        contextSummary: controller.contextSummary
        onSaved: (text) => controller.saveProjectInstructions(text)
        onClosed: controller.showProjectInstructions = false
    }
    Connections {
        target: controller
        function onFlagsChanged() {
            // The sheet has content only for a project; for General it opens nothing.
            if (controller.showProjectInstructions && !instructionsEditor.visible) {
                if (controller.projectName.length === 0) {
                    controller.showProjectInstructions = false
                    return
                }
                instructionsEditor.instructions = controller.projectInstructions()
                instructionsEditor.open()
            }
        }
    }
}
