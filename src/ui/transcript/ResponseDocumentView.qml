pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// An answer drawn as a small document: one view per parsed block, 12 points apart.
// Every text is selectable; links open only through the presenter's check.
Column {
    id: document
    objectName: "responseDocument"
    // The blocks, a ResponseBlockListModel: a streamed chunk changes, adds or removes only
    // the rows of the blocks it touched, so the other blocks' views stay as they are and
    // only a new block, or one that became another kind, is built.
    property ResponseBlockListModel blocks: null
    spacing: KestroveTheme.spacingL

    Repeater {
        model: document.blocks
        // Content inside list items is indented 18 points per item, as the items are; content
        // inside quotes stands beside one bar per quote (a quoted paragraph draws its own).
        delegate: Item {
            id: slot
            required property documentBlock block
            readonly property int bars: Math.max(0, block.quoteLevel - (block.type === "quote" ? 1 : 0))
            // The block's view, one for its kind. (Repeaters of at most one, not a Loader: Qt
            // 6.4's Loader cannot build a component bound to its document. The others' model
            // stays undefined, so they make no delegate model either.)
            property Item view: null
            function viewAdded(item: Item): void { view = item }
            function viewRemoved(item: Item): void {
                if (view === item)
                    view = null
            }
            readonly property string kind: {
                switch (block.type) {
                case "heading": case "bullet": case "numbered": case "checklist": case "quote":
                case "divider": case "code": case "table":
                    return block.type
                default:
                    return "paragraph"
                }
            }
            width: document.width
            // (Read through `as`: Qt 6.4's compiler takes a plain Item's members for shadowable.)
            implicitHeight: view ? (view as Item).height : 0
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
            Item {
                id: frame
                x: slot.block.indent * 18 + slot.bars * 12
                width: slot.width - x
                // While a slot turns into another kind its old view reads the new block for a
                // moment; the block has a default for every value a kind lacks.
                Repeater {
                    model: slot.kind === "heading" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Item {
                        width: frame.width
                        implicitHeight: text.implicitHeight + 3
                        InlineMarkdownText {
                            id: text
                            objectName: "block_heading"
                            y: 3
                            width: parent.width
                            html: slot.block.html
                            font.pixelSize: slot.block.level === 1 ? KestroveTheme.fontTitleMedium : KestroveTheme.fontSubheading
                            font.weight: Font.DemiBold
                            color: KestroveTheme.text
                        }
                    }
                }
                Repeater {
                    model: slot.kind === "paragraph" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    InlineMarkdownText { objectName: "block_paragraph"; width: frame.width; html: slot.block.html }
                }
                Repeater {
                    model: slot.kind === "bullet" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Row {
                        objectName: "block_bullet"
                        width: frame.width
                        spacing: 9
                        Rectangle { width: 4; height: 4; radius: 2; y: 8; color: KestroveTheme.acidSoft }
                        InlineMarkdownText { width: parent.width - (parent as Row).leftPadding - 13; html: slot.block.html }
                    }
                }
                Repeater {
                    model: slot.kind === "numbered" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Row {
                        objectName: "block_numbered"
                        width: frame.width
                        spacing: 9
                        Text {
                            width: Math.max(20, implicitWidth)
                            horizontalAlignment: Text.AlignRight
                            text: slot.block.label
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: KestroveTheme.fontCaption
                            font.weight: Font.DemiBold
                            color: KestroveTheme.acidSoft
                            topPadding: 2
                        }
                        InlineMarkdownText { width: parent.width - (parent as Row).leftPadding - 29; html: slot.block.html }
                    }
                }
                Repeater {
                    model: slot.kind === "checklist" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Row {
                        objectName: "block_checklist"
                        width: frame.width
                        spacing: 9
                        Item {
                            y: 3
                            width: 12
                            height: 12
                            ShellIcon { visible: slot.block.checked; symbol: "checkmark.circle.fill"; size: 12; color: KestroveTheme.acidSoft }
                            Rectangle { visible: !slot.block.checked; anchors.fill: parent; anchors.margins: 1; radius: width / 2; color: "transparent"; border.color: KestroveTheme.dim }
                        }
                        InlineMarkdownText {
                            width: parent.width - (parent as Row).leftPadding - 21
                            html: slot.block.html
                            opacity: slot.block.checked ? 0.64 / 0.88 : 1
                        }
                    }
                }
                Repeater {
                    model: slot.kind === "quote" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Row {
                        objectName: "block_quote"
                        width: frame.width
                        spacing: 10
                        Rectangle { width: 2; height: quoteText.height; radius: 1; color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.6) }
                        InlineMarkdownText { id: quoteText; width: parent.width - 12; html: slot.block.html; color: KestroveTheme.muted }
                    }
                }
                Repeater {
                    model: slot.kind === "divider" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    Item {
                        objectName: "block_divider"
                        width: frame.width
                        implicitHeight: 5
                        Rectangle { y: 2; width: parent.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
                    }
                }
                Repeater {
                    model: slot.kind === "code" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    ResponseCodeBlockView { width: frame.width; language: slot.block.language || "CODE"; code: slot.block.code }
                }
                Repeater {
                    model: slot.kind === "table" ? 1 : undefined
                    onItemAdded: (index, item) => slot.viewAdded(item)
                    onItemRemoved: (index, item) => slot.viewRemoved(item)
                    ResponseTableView { width: frame.width; headers: slot.block.headers; rows: slot.block.rows; columnWidths: slot.block.columnWidths }
                }
            }
        }
    }
}
