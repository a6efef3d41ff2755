import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// An answer drawn as a small document: one view per parsed block, 12 points apart.
// Every text is selectable; links open only through the presenter's check. Blocks far from
// the part of the list in view are laid out but left out of the drawing (BlocksInView); those
// before the first one drawn leave the column, and `leadingBlocks` takes their room.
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

    // Each Loader builds a component of this file, and Qt 6.4's Loader cannot build a bound
    // component; so they read their block's values from the slot they stand in (their
    // Loader's parent, cast to its type), typed, and each changes only when its value does.
    // qmllint disable unqualified
    Repeater {
        model: document.blocks
        // Content inside list items is indented 18 points per item, as the items are; content
        // inside quotes stands beside one bar per quote (a quoted paragraph draws its own).
        delegate: ResponseBlockSlot {
            id: slot
            required block
            readonly property int bars: Math.max(0, slot.quoteLevel - (slot.type === "quote" ? 1 : 0))
            width: document.width
            implicitHeight: loader.height
            // (No bars, no model: a block outside quotes makes no delegate model for them.)
            Repeater {
                model: slot.bars > 0 ? slot.bars : undefined
                Rectangle {
                    required property int index
                    x: index * 12
                    width: 2
                    height: slot.height
                    radius: 1
                    color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6)
                }
            }
            Loader {
                id: loader
                x: slot.indent * 18 + slot.bars * 12
                width: slot.width - x
                sourceComponent: {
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
            }
        }
    }

    // While a slot turns into another kind its old view reads the new block for a moment: the
    // slot gives every value a kind lacks as empty.
    Component {
        id: heading
        Item {
            implicitHeight: text.implicitHeight + 3
            InlineMarkdownText {
                id: text
                objectName: "block_heading"
                y: 3
                width: parent.width
                html: (parent.parent.parent as ResponseBlockSlot).html
                font.pixelSize: (parent.parent.parent as ResponseBlockSlot).level === 1 ? KestroveTheme.fontTitleMedium : KestroveTheme.fontSubheading
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
        }
    }
    // The text stands in an item of its own: a Loader reads its item's implicit width, and a
    // text asked for that lays itself out twice more on every change.
    Component {
        id: paragraph
        Item {
            implicitHeight: paragraphText.implicitHeight
            InlineMarkdownText { id: paragraphText; objectName: "block_paragraph"; width: parent.width; html: (parent.parent.parent as ResponseBlockSlot).html }
        }
    }
    Component {
        id: bullet
        Row {
            objectName: "block_bullet"
            spacing: 9
            Rectangle { width: 4; height: 4; radius: 2; y: 8; color: KestroveTheme.acidSoft }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 13; html: (parent.parent.parent as ResponseBlockSlot).html }
        }
    }
    Component {
        id: numbered
        Row {
            objectName: "block_numbered"
            spacing: 9
            Text {
                width: Math.max(20, implicitWidth)
                horizontalAlignment: Text.AlignRight
                text: (parent.parent.parent as ResponseBlockSlot).label
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.acidSoft
                topPadding: 2
            }
            InlineMarkdownText { width: parent.width - parent.leftPadding - 29; html: (parent.parent.parent as ResponseBlockSlot).html }
        }
    }
    Component {
        id: checklist
        Row {
            objectName: "block_checklist"
            spacing: 9
            Item {
                y: 3
                width: 12
                height: 12
                ShellIcon { visible: (parent.parent.parent.parent as ResponseBlockSlot).checked; symbol: "checkmark.circle.fill"; size: 12; color: KestroveTheme.acidSoft }
                Rectangle { visible: !(parent.parent.parent.parent as ResponseBlockSlot).checked; anchors.fill: parent; anchors.margins: 1; radius: width / 2; color: "transparent"; border.color: KestroveTheme.dim }
            }
            InlineMarkdownText {
                width: parent.width - parent.leftPadding - 21
                html: (parent.parent.parent as ResponseBlockSlot).html
                opacity: (parent.parent.parent as ResponseBlockSlot).checked ? 0.64 / 0.88 : 1
            }
        }
    }
    Component {
        id: quote
        Row {
            objectName: "block_quote"
            spacing: 10
            Rectangle { width: 2; height: quoteText.height; radius: 1; color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6) }
            InlineMarkdownText { id: quoteText; width: parent.width - 12; html: (parent.parent.parent as ResponseBlockSlot).html; color: KestroveTheme.muted }
        }
    }
    Component {
        id: divider
        Item {
            objectName: "block_divider"
            implicitHeight: 5
            Rectangle { y: 2; width: parent.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
        }
    }
    Component {
        id: codeBlock
        ResponseCodeBlockView { language: (parent.parent as ResponseBlockSlot).language || "CODE"; code: (parent.parent as ResponseBlockSlot).code }
    }
    Component {
        id: table
        ResponseTableView { headers: (parent.parent as ResponseBlockSlot).headers; rows: (parent.parent as ResponseBlockSlot).rows; columnWidths: (parent.parent as ResponseBlockSlot).columnWidths }
    }
    // qmllint enable unqualified
}
