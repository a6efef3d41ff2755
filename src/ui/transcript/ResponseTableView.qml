pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript

// A pipe table: header row raised, body rows alternating, each column as wide as its widest
// cell within 120 to 220 points (the widths come with the block), scrolling sideways when
// wider than the answer. A table streamed in grows one cell or gains one row at a time: the
// rows come as a model that announces only those, and each row's cells (as the headers) are
// repeated by their number, so a grown cell takes its new text and nothing is built again.
Flickable {
    id: table
    objectName: "tableBlock"
    property list<string> headers: []
    property ResponseTableRows rows: null
    property list<real> columnWidths: []
    function columnWidth(column: int): real {
        return column < columnWidths.length ? columnWidths[column] : 170
    }
    implicitHeight: frame.height + 2
    contentWidth: frame.width
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }

    Rectangle {
        id: frame
        width: grid.width
        height: grid.height
        radius: 8
        color: KestroveTheme.panel
        border.color: KestroveTheme.line
        clip: true
        Column {
            id: grid
            Row {
                Repeater {
                    model: table.headers.length
                    delegate: Rectangle {
                        id: headerCell
                        required property int index
                        width: table.columnWidth(index)
                        height: cell.implicitHeight + 16
                        color: KestroveTheme.panelRaised
                        TextEdit {
                            id: cell
                            objectName: "tableHeaderCell"
                            x: 10; y: 8
                            width: headerCell.width - 20
                            text: table.headers[headerCell.index] ?? ""; textFormat: TextEdit.RichText; readOnly: true; selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.text
                        }
                    }
                }
            }
            Repeater {
                model: table.rows
                delegate: Column {
                    id: tableRow
                    required property list<string> cells
                    required property int index
                    Rectangle { width: grid.width; height: KestroveTheme.hairline; color: KestroveTheme.line }
                    Row {
                        Repeater {
                            model: tableRow.cells.length
                            delegate: Rectangle {
                                id: bodyCellFrame
                                required property int index
                                width: table.columnWidth(index)
                                height: bodyCell.implicitHeight + 16
                                color: tableRow.index % 2 === 0 ? KestroveTheme.panel : KestroveTheme.workspace
                                TextEdit {
                                    id: bodyCell
                                    objectName: "tableCell"
                                    x: 10; y: 8
                                    width: bodyCellFrame.width - 20
                                    text: tableRow.cells[bodyCellFrame.index] ?? ""; textFormat: TextEdit.RichText; readOnly: true; selectByMouse: true
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: KestroveTheme.fontCaption
                                    color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.84)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
