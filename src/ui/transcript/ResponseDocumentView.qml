import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// An answer drawn as a small document: one view per parsed block, 12 points apart.
// Every text is selectable; links open only through the presenter's check. Blocks far from
// the part of the list in view are laid out but left out of the drawing (BlocksInView); those
// before the first one drawn leave the column, and `leadingBlocks` takes their room.
BlockColumn {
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
        leading: leadingBlocks
        viewTop: document.viewTop
        viewBottom: document.viewBottom
    }

    // First in the column (the blocks' slots come after it): as tall as the leading slots that
    // BlocksInView left out, with their spacing but the last one's; no height, no room.
    Item {
        id: leadingBlocks
        width: document.width
    }

    // Each slot builds the component of this file for its block's kind as its own child.
    // qmllint disable unqualified
    Repeater {
        model: document.blocks
        // Content inside list items is indented 18 points per item, as the items are; content
        // inside quotes stands beside one bar per quote (a quoted paragraph draws its own).
        delegate: ResponseBlockSlot {
            id: slot
            required block
            width: document.width
            viewX: slot.indent * 18 + slot.bars * 12
            view: {
                switch (slot.type) {
                case "heading": return heading
                case "bullet": return bullet
                case "numbered": return numbered
                case "checklist": return checklist
                case "quote": return quote
                case "divider": return divider
                case "code": return codeBlock
                case "table": return table
                default: return paragraph
                }
            }
            // (Built only for a block inside quotes.)
            bar: quoteBar
        }
    }
    // qmllint enable unqualified

    // One of a slot's quote bars, the `index`th from its left.
    Component {
        id: quoteBar
        Rectangle {
            id: bar
            required property ResponseBlockSlot slot
            required property int index
            x: bar.index * 12
            width: 2
            height: bar.slot.height
            radius: 1
            color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6)
        }
    }

    // Each view is given the slot that builds it (`slot`, required) and reads its block's
    // values from it. While a slot turns into another kind its old view reads the new block for
    // a moment: the slot gives every value a kind lacks as empty.
    Component {
        id: heading
        Item {
            id: headingView
            required property ResponseBlockSlot slot
            implicitHeight: text.implicitHeight + 3
            InlineMarkdownText {
                id: text
                objectName: "block_heading"
                y: 3
                width: parent.width
                html: headingView.slot.html
                font.pixelSize: headingView.slot.level === 1 ? KestroveTheme.fontTitleMedium : KestroveTheme.fontSubheading
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
        }
    }
    // The text is the view itself (as wide as the slot gives it, rather than its parent), one
    // item less for every paragraph.
    Component {
        id: paragraph
        InlineMarkdownText {
            id: paragraphView
            required property ResponseBlockSlot slot
            objectName: "block_paragraph"
            width: paragraphView.slot.width - paragraphView.slot.viewX
            html: paragraphView.slot.html
        }
    }
    Component {
        id: bullet
        Row {
            id: bulletView
            required property ResponseBlockSlot slot
            objectName: "block_bullet"
            spacing: 9
            Rectangle { width: 4; height: 4; radius: 2; y: 8; color: KestroveTheme.acidSoft }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 13; html: bulletView.slot.html }
        }
    }
    Component {
        id: numbered
        Row {
            id: numberedView
            required property ResponseBlockSlot slot
            objectName: "block_numbered"
            spacing: 9
            Text {
                width: Math.max(20, implicitWidth)
                horizontalAlignment: Text.AlignRight
                text: numberedView.slot.label
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.acidSoft
                topPadding: 2
            }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 29; html: numberedView.slot.html }
        }
    }
    Component {
        id: checklist
        Row {
            id: checklistView
            required property ResponseBlockSlot slot
            objectName: "block_checklist"
            spacing: 9
            Item {
                y: 3
                width: 12
                height: 12
                ShellIcon { visible: checklistView.slot.checked; symbol: "checkmark.circle.fill"; size: 12; color: KestroveTheme.acidSoft }
                Rectangle { visible: !checklistView.slot.checked; anchors.fill: parent; anchors.margins: 1; radius: width / 2; color: "transparent"; border.color: KestroveTheme.dim }
            }
            InlineMarkdownText {
                width: parent.width - parent.leftPadding - 21
                html: checklistView.slot.html
                opacity: checklistView.slot.checked ? 0.64 / 0.88 : 1
            }
        }
    }
    Component {
        id: quote
        Row {
            id: quoteView
            required property ResponseBlockSlot slot
            objectName: "block_quote"
            spacing: 10
            Rectangle { width: 2; height: quoteText.height; radius: 1; color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6) }
            InlineMarkdownText { id: quoteText; width: parent.width - 12; html: quoteView.slot.html; color: KestroveTheme.muted }
        }
    }
    Component {
        id: divider
        Item {
            required property ResponseBlockSlot slot
            objectName: "block_divider"
            implicitHeight: 5
            Rectangle { y: 2; width: parent.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
        }
    }
    Component {
        id: codeBlock
        ResponseCodeBlockView { id: codeView; required property ResponseBlockSlot slot; language: codeView.slot.language || "CODE"; code: codeView.slot.code }
    }
    Component {
        id: table
        ResponseTableView { id: tableView; required property ResponseBlockSlot slot; headers: tableView.slot.headers; rows: tableView.slot.tableRows; columnWidths: tableView.slot.columnWidths }
    }
}
