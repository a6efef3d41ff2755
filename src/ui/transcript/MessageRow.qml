pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// One entry of the transcript, drawn by its kind: the user's prompt as a bubble on the
// trailing side, an answer as a document, reasoning as a collapsed block, a tool call as
// a card, a system note as a centred capsule. Prompts and answers end with their actions.
Item {
    id: row
    objectName: "messageRow_" + entryID
    property string kind
    property string entryID
    // The entry's whole text (its `value`).
    property transcriptText entryText
    property ResponseBlockListModel blocks: null
    property string providerBadge: "sparkles"
    property string providerName: "kestrove"
    property list<transcriptAttachment> attachments: []
    property string toolTitle
    property string statusIcon
    property string statusColor
    property string statusWord
    // A text too long to lay out at once, in pieces (empty for every other text).
    property list<string> pieces: []
    readonly property bool pieced: pieces.length > 0
    // The part of the list in view, in the row's coordinates (all of it by default): only
    // the pieces near it are built. A text not in pieces builds and shows none, so its pieces'
    // view is left at its default: bound, it would look for pieces to build on every move of
    // the list, in every row.
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    // The local presenter or a host task's.
    property TranscriptPresenterBase presenter: TranscriptState
    property bool copied: false
    // A presenter that keeps the copied marks itself has them reset after the row is gone.
    readonly property bool tracksCopies: presenter.tracksCopies
    readonly property var copiedEntryIDs: presenter.copiedEntryIDs
    readonly property bool showsCopied: tracksCopies ? copiedEntryIDs.indexOf(entryID) >= 0 : copied
    property bool editing: false
    property string editedPrompt
    // The row the list finds under the pointer (see MessageList).
    property Item hoveredRow: null
    readonly property bool hovered: hoveredRow !== null && hoveredRow === row
    // The ring that marks a navigation's target; the Remote section draws it softer.
    property color navigationRingColor: KestroveTheme.acid
    property real navigationRingOpacity: 1
    readonly property bool isNavigationTarget: presenter.navigationEntryID.length > 0 && presenter.navigationEntryID === entryID
    implicitHeight: body ? (body as Item).implicitHeight : 0

    function copyMessage() {
        if (tracksCopies) {
            presenter.copyEntry(entryID)
            return
        }
        if (!presenter.copyText(entryText.value))
            return
        copied = true
        resetTimer.createObject(row)
    }
    Component {
        id: resetTimer
        Timer { interval: 1500; running: true; onTriggered: { row.copied = false; destroy() } }
    }
    function beginEdit() {
        editedPrompt = entryText.value
        editing = true
    }

    // The row's one part for its kind, built only for that kind. (Repeaters of at most one,
    // not a Loader: Qt 6.4's Loader cannot build a component bound to its document. The
    // others' model stays undefined, so they make no delegate model either.)
    property Item body: null
    function bodyAdded(item: Item): void { body = item }
    function bodyRemoved(item: Item): void {
        if (body === item)
            body = null
    }

    Rectangle {
        objectName: "navigationOutline"
        anchors.fill: parent
        anchors.margins: -8
        radius: 12
        color: "transparent"
        border.color: row.navigationRingColor
        border.width: 1.5
        visible: opacity > 0
        opacity: row.isNavigationTarget ? row.navigationRingOpacity : 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    }

    Repeater {
        model: row.kind === "user" ? 1 : undefined
        onItemAdded: (index, item) => row.bodyAdded(item)
        onItemRemoved: (index, item) => row.bodyRemoved(item)
        Column {
            width: row.width
            spacing: 5
            Item {
                width: parent.width
                height: bubble.height
                Rectangle {
                    id: bubble
                    objectName: "userBubble"
                    anchors.right: parent.right
                    width: Math.min(620, parent.width - 70, bubbleColumn.contentWidth + 28)
                    height: bubbleColumn.implicitHeight + 20
                    radius: 16
                    color: KestroveTheme.panelRaised
                    border.color: KestroveTheme.line
                    Column {
                        id: bubbleColumn
                        readonly property real contentWidth: row.pieced ? 620 : Math.max(row.attachments.length > 0 ? 280 : 0, promptText.implicitWidth)
                        x: 14
                        y: 10
                        width: parent.width - 28
                        spacing: 9
                        TranscriptAttachmentGallery {
                            width: parent.width
                            presenter: row.presenter
                            visible: row.attachments.length > 0
                            attachments: row.attachments
                        }
                        PiecedText {
                            width: parent.width
                            visible: row.pieced
                            pieces: row.pieces
                            viewTop: row.pieced ? row.viewTop - bubble.y - bubbleColumn.y - y : -Infinity
                            viewBottom: row.pieced ? row.viewBottom - bubble.y - bubbleColumn.y - y : Infinity
                            pixelSize: KestroveTheme.fontCallout
                            color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.9)
                        }
                        TextEdit {
                            id: promptText
                            objectName: "userText"
                            visible: !row.pieced
                            width: parent.width
                            text: row.pieced ? "" : row.entryText.value
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: KestroveTheme.fontCallout
                            color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.9)
                            selectionColor: KestroveTheme.selected
                            // Plain text, without links: no hover events (see HoverEvents).
                            HoverEvents.accepted: false
                        }
                    }
                }
            }
            MessageActionBar {
                width: parent.width
                trailing: true
                presenter: row.presenter
                entryID: row.entryID
                hovered: row.hovered
                copied: row.showsCopied
                onCopyRequested: row.copyMessage()
                onEditRequested: row.beginEdit()
            }
        }
    }

    Repeater {
        model: row.kind === "assistant" ? 1 : undefined
        onItemAdded: (index, item) => row.bodyAdded(item)
        onItemRemoved: (index, item) => row.bodyRemoved(item)
        Column {
            width: row.width
            spacing: KestroveTheme.spacingM
            Row {
                visible: row.presenter.section === "build"
                spacing: 7
                Rectangle {
                    width: 22
                    height: 22
                    radius: 6
                    color: KestroveTheme.acidSoft
                    ShellIcon { anchors.centerIn: parent; symbol: row.providerBadge; size: 11; color: KestroveTheme.acidInk }
                }
                Text {
                    objectName: "providerName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.providerName
                    textFormat: Text.PlainText
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.72)
                }
            }
            ResponseDocumentView {
                width: parent.width
                visible: !row.pieced
                blocks: row.pieced ? null : row.blocks
                viewTop: row.viewTop - y
                viewBottom: row.viewBottom - y
            }
            PiecedText {
                width: parent.width
                visible: row.pieced
                pieces: row.pieces
                viewTop: row.pieced ? row.viewTop - y : -Infinity
                viewBottom: row.pieced ? row.viewBottom - y : Infinity
            }
            MessageActionBar {
                width: parent.width
                presenter: row.presenter
                entryID: row.entryID
                hovered: row.hovered
                copied: row.showsCopied
                onCopyRequested: row.copyMessage()
            }
        }
    }

    Repeater {
        model: row.kind === "thought" ? 1 : undefined
        onItemAdded: (index, item) => row.bodyAdded(item)
        onItemRemoved: (index, item) => row.bodyRemoved(item)
        Column {
            // As wide as the row, beside its indent, as the row's parts always were laid out.
            x: 30
            width: row.width
            spacing: 7
            DisclosureHeader {
                id: reasoning
                objectName: "reasoningHeader"
                width: Math.min(parent.width, 200)
                ShellIcon { symbol: "brain.head.profile"; size: 11; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Reasoning"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
            }
            PiecedText {
                width: parent.width
                visible: reasoning.expanded && row.pieced
                pieces: row.pieces
                viewTop: row.pieced ? row.viewTop - y : -Infinity
                viewBottom: row.pieced ? row.viewBottom - y : Infinity
                color: KestroveTheme.muted
            }
            TextEdit {
                visible: reasoning.expanded && !row.pieced
                width: parent.width
                text: row.pieced ? "" : row.entryText.value
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: KestroveTheme.fontBody
                color: KestroveTheme.muted
                selectionColor: KestroveTheme.selected
                // Plain text, without links: no hover events (see HoverEvents).
                HoverEvents.accepted: false
            }
        }
    }

    Repeater {
        model: row.kind === "tool" ? 1 : undefined
        onItemAdded: (index, item) => row.bodyAdded(item)
        onItemRemoved: (index, item) => row.bodyRemoved(item)
        Item {
            width: row.width
            implicitHeight: card.implicitHeight
            ToolCard {
                id: card
                x: 30
                width: row.width - 30
                title: row.toolTitle
                statusIcon: row.statusIcon
                statusColor: row.statusColor
                statusWord: row.statusWord
                detail: row.pieced ? "" : row.entryText.value
                detailPieces: row.pieces
                viewTop: row.viewTop - y
                viewBottom: row.viewBottom - y
            }
        }
    }

    Repeater {
        model: row.kind !== "user" && row.kind !== "assistant" && row.kind !== "thought" && row.kind !== "tool" ? 1 : undefined
        onItemAdded: (index, item) => row.bodyAdded(item)
        onItemRemoved: (index, item) => row.bodyRemoved(item)
        Item {
            width: row.width
            implicitHeight: capsule.height
            Rectangle {
                id: capsule
                anchors.horizontalCenter: parent.horizontalCenter
                width: row.pieced ? row.width : Math.min(row.width, systemText.implicitWidth + 20)
                height: (row.pieced ? systemPieces.height : systemText.implicitHeight) + 12
                radius: row.pieced ? 9 : height / 2
                color: KestroveTheme.panel
                PiecedText {
                    id: systemPieces
                    x: 10
                    y: 6
                    width: row.width - 20
                    visible: row.pieced
                    pieces: row.pieces
                    viewTop: row.pieced ? row.viewTop - capsule.y - y : -Infinity
                    viewBottom: row.pieced ? row.viewBottom - capsule.y - y : Infinity
                    fontFamily: "monospace"
                    pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                    selectable: false
                }
                Text {
                    id: systemText
                    objectName: "systemText"
                    x: 10
                    y: 6
                    visible: !row.pieced
                    width: parent.width - 20
                    text: row.pieced ? "" : row.entryText.value
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: "monospace"
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
            }
        }
    }

    // Built only while it is shown. (Made by hand, not by a Loader: Qt 6.4's Loader cannot
    // build a component bound to its document.)
    property KestroveDialog editSheet: null
    onEditingChanged: {
        if (editing) {
            editSheet = editSheetComponent.createObject(row) as KestroveDialog
        } else if (editSheet) {
            editSheet.destroy()
            editSheet = null
        }
    }
    Component {
        id: editSheetComponent
        KestroveDialog {
            id: sheet
            objectName: "editBranchSheet"
            parent: Overlay.overlay
            visible: true
            width: 520
            padding: 22
            topPadding: 22
            bottomPadding: 22
            closePolicy: Popup.CloseOnEscape
            initialFocus: editField
            // The prompt is ready to be added to.
            onOpened: editField.cursorPosition = editField.length
            onClosed: row.editing = false
            contentItem: ColumnLayout {
                spacing: 14
                Text { objectName: "editBranchTitle"; text: row.presenter.editSheetTitle; font.pixelSize: KestroveTheme.fontTitle; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: row.presenter.editSheetDetail
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 130
                    background: Rectangle { radius: 9; color: KestroveTheme.workspace; border.color: KestroveTheme.line }
                    KestroveTextArea {
                        id: editField
                        objectName: "editBranchField"
                        text: row.editedPrompt
                        onTextChanged: row.editedPrompt = text
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        padding: 9
                        font.pixelSize: KestroveTheme.fontBody
                        color: KestroveTheme.text
                        background: null
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    KestroveButton { objectName: "cancelBranchButton"; text: "Cancel"; compact: true; onClicked: row.editing = false }
                    KestroveButton {
                        objectName: "createBranchButton"
                        text: "Create branch"
                        prominent: true
                        compact: true
                        enabled: row.presenter.canCreateBranch(row.editedPrompt)
                        onClicked: {
                            row.presenter.createBranch(row.entryID, row.editedPrompt)
                            row.editing = false
                        }
                    }
                }
            }
        }
    }
}
