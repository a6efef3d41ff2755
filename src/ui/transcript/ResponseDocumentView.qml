pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// An answer drawn as a small document: one view per parsed block, 12 points apart.
// Every text is selectable; links open only through the presenter's check. Blocks far from
// the part of the list in view are laid out but left out of the drawing (BlocksInView).
Column {
    id: document
    objectName: "responseDocument"
    // The part of the list in view, in this item's own coordinates (all of it by default).
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    // The blocks, a ResponseBlockListModel: a streamed chunk changes, adds or removes only
    // the rows of the blocks it touched, so the other blocks' views stay as they are and
    // only a new block, or one that became another kind, is built.
    property ResponseBlockListModel blocks: null
    spacing: KestroveTheme.spacingL
    readonly property BlocksInView inView: BlocksInView {
        column: document
        viewTop: document.viewTop
        viewBottom: document.viewBottom
    }

    // A paragraph's view made ahead, while nothing else is to be done, for the next paragraph
    // a streamed answer gains: building a text view is most of what a new block costs, and
    // the chunk that starts a paragraph would otherwise build it in its own turn. Made only
    // once the answer has gained a block after it was shown, and kept out of the window
    // (in an item of no window, whose empty block every view reads safely) and unnamed until
    // a slot takes it.
    property Item spareParagraph: null
    readonly property Item spareStand: Item {
        readonly property var block: ({})
        visible: false
        width: document.width
    }
    function prepareSpare(): void {
        if (!spareParagraph && blocks)
            spareParagraph = paragraph.createObject(spareStand) as Item
    }
    Connections {
        target: document.blocks
        // (Qt 6.4's lint takes Qt.callLater for a property, not the method it is.)
        function onRowsInserted() { Qt.callLater(document.prepareSpare) } // qmllint disable type
    }

    // Builds the view of the holder's block for its kind, when the slot is built and again
    // when its block becomes another kind; a new paragraph takes the spare when there is one.
    // The old view leaves the window at once, for the spare's stand, and goes on the next
    // turn. The views read their block through their holder (`parent.block`), unbound and
    // untyped: a component of this file cannot name a delegate's id.
    // qmllint disable unqualified type
    function showBlock(holder: Item, kind: Component): void {
        const old = holder.view
        if (old && holder.shownKind === kind)
            return
        if (old) {
            old.parent = spareStand
            old.destroy()
        }
        let view = null
        if (kind === paragraph && spareParagraph) {
            view = spareParagraph
            spareParagraph = null
            view.parent = holder
            view.objectName = "block_paragraph"
        } else {
            view = kind.createObject(holder, kind === paragraph ? { objectName: "block_paragraph" } : {})
        }
        holder.shownKind = kind
        holder.view = view
    }
    Repeater {
        model: document.blocks
        // Content inside list items is indented 18 points per item, as the items are; content
        // inside quotes stands beside one bar per quote (a quoted paragraph draws its own).
        delegate: Item {
            id: slot
            required property var block
            readonly property int bars: Math.max(0, (block.quoteLevel || 0) - (block.type === "quote" ? 1 : 0))
            readonly property Component kind: {
                switch (block.type) {
                case "heading": return heading
                case "bullet": return bullet
                case "numbered": return numbered
                case "checklist": return checklist
                case "quote": return quote
                case "divider": return divider
                case "code": return code
                case "table": return table
                default: return paragraph
                }
            }
            width: document.width
            implicitHeight: holder.height
            onKindChanged: document.showBlock(holder, kind)
            Component.onCompleted: document.showBlock(holder, kind)
            Repeater {
                model: slot.bars
                Rectangle {
                    required property int index
                    x: index * 12
                    width: 2
                    height: slot.height
                    radius: 1
                    color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6)
                }
            }
            // The view's place: as wide as the slot beside the indent and the bars, as tall as
            // the view. (The part BlocksInView shows and hides, as it was the Loader's.)
            Item {
                id: holder
                readonly property var block: slot.block
                property Component shownKind: null
                property Item view: null
                x: (slot.block.indent || 0) * 18 + slot.bars * 12
                width: slot.width - x
                implicitHeight: view ? view.height : 0
            }
        }
    }

    // Every value a kind lacks has a default: while a slot turns into another kind its old
    // view reads the new block for a moment, and on the spare's stand an empty one.
    Component {
        id: heading
        Item {
            width: parent.width
            implicitHeight: text.implicitHeight + 3
            InlineMarkdownText {
                id: text
                objectName: "block_heading"
                y: 3
                width: parent.width
                html: parent.parent.block.html || ""
                font.pixelSize: parent.parent.block.level === 1 ? KestroveTheme.fontTitleMedium : KestroveTheme.fontSubheading
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
        }
    }
    // (Named by showBlock: the spare stays unnamed until a slot takes it.)
    Component {
        id: paragraph
        InlineMarkdownText { html: parent.block.html || "" }
    }
    Component {
        id: bullet
        Row {
            objectName: "block_bullet"
            width: parent.width
            spacing: 9
            Rectangle { width: 4; height: 4; radius: 2; y: 8; color: KestroveTheme.acidSoft }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 13; html: parent.parent.block.html || "" }
        }
    }
    Component {
        id: numbered
        Row {
            objectName: "block_numbered"
            width: parent.width
            spacing: 9
            Text {
                width: Math.max(20, implicitWidth)
                horizontalAlignment: Text.AlignRight
                text: parent.parent.block.label || ""
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.acidSoft
                topPadding: 2
            }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 29; html: parent.parent.block.html || "" }
        }
    }
    Component {
        id: checklist
        Row {
            objectName: "block_checklist"
            width: parent.width
            spacing: 9
            Item {
                y: 3
                width: 12
                height: 12
                ShellIcon { visible: parent.parent.parent.block.checked; symbol: "checkmark.circle.fill"; size: 12; color: KestroveTheme.acidSoft }
                Rectangle { visible: !parent.parent.parent.block.checked; anchors.fill: parent; anchors.margins: 1; radius: width / 2; color: "transparent"; border.color: KestroveTheme.dim }
            }
            InlineMarkdownText {
                width: parent.width - parent.leftPadding - 21
                html: parent.parent.block.html || ""
                opacity: parent.parent.block.checked ? 0.64 / 0.88 : 1
            }
        }
    }
    Component {
        id: quote
        Row {
            objectName: "block_quote"
            width: parent.width
            spacing: 10
            Rectangle { width: 2; height: quoteText.height; radius: 1; color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6) }
            InlineMarkdownText { id: quoteText; width: parent.width - 12; html: parent.parent.block.html || ""; color: KestroveTheme.muted }
        }
    }
    Component {
        id: divider
        Item {
            objectName: "block_divider"
            width: parent.width
            implicitHeight: 5
            Rectangle { y: 2; width: parent.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
        }
    }
    Component {
        id: code
        ResponseCodeBlockView { width: parent.width; language: parent.block.language || "CODE"; code: parent.block.code || "" }
    }
    Component {
        id: table
        ResponseTableView { width: parent.width; headers: parent.block.headers || []; rows: parent.block.rows || []; columnWidths: parent.block.columnWidths || [] }
    }
    // qmllint enable unqualified type
}
