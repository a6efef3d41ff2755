pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// A text too long to lay out at once (an agent or a host may send megabytes in one entry),
// drawn as its pieces, one below the other. Only the pieces near the part of the list in
// view are built; the others stand in at their measured height, or an estimate until they
// were first built, so the work follows what is in view, not the length of the text.
BlockColumn {
    id: pieced
    objectName: "piecedText"
    // The text's pieces, each short enough to lay out at once.
    property list<string> pieces: []
    // The part of the list in view, in this item's own coordinates (all of it by default).
    property real viewTop: -Infinity
    property real viewBottom: Infinity
    property int pixelSize: KestroveTheme.fontBody
    property string fontFamily
    property color color: KestroveTheme.text
    property bool selectable: true
    // Pieces this far beyond the view are built too, so that scrolling finds them ready.
    readonly property real margin: 600
    // How many pieces have been built so far (a measure of the work done).
    property int built: 0
    // The pieces near the view, found once the layout has settled (after the column placed
    // the pieces, on a later turn): in the passing states of a layout, before the column
    // placed them or while heights change, every piece can seem near.
    readonly property int mostNear: 8
    property int firstNear: 0
    property int lastNear: -1
    // Left to the interpreter (`let` and `const`, which Qt 6.4's QML compiler does not
    // compile): it runs later than it was asked for, and Qt 6.4's compiled code then reads a
    // text that was let go of meanwhile without the interpreter's check.
    function findNear(): void {
        const top = viewTop - margin
        const bottom = viewBottom + margin
        let first = -1
        let last = -1
        for (let i = 0; visible && i < pieceList.count; ++i) {
            const piece = pieceList.itemAt(i)
            if (!piece || piece.y + piece.height < top)
                continue
            if (piece.y > bottom)
                break
            if (first < 0)
                first = i
            last = i
        }
        firstNear = Math.max(0, first)
        // However the pieces stand, no more than a view's worth is built at once.
        lastNear = Math.min(last, firstNear + mostNear - 1)
    }
    // (Qt 6.4's lint takes Qt.callLater for a property, not the method it is.)
    onPositioningComplete: Qt.callLater(findNear) // qmllint disable type
    onViewTopChanged: Qt.callLater(findNear) // qmllint disable type
    onViewBottomChanged: Qt.callLater(findNear) // qmllint disable type
    onVisibleChanged: Qt.callLater(findNear) // qmllint disable type

    Repeater {
        id: pieceList
        model: pieced.pieces.length
        delegate: Item {
            id: piece
            required property int index
            readonly property string text: pieced.pieces[piece.index] || ""
            // Before its first build: a line per width of characters.
            readonly property real estimate: {
                // `var`, not `let` or `const`, which Qt 6.4's QML compiler cannot compile.
                var perLine = Math.max(1, pieced.width / (pieced.pixelSize * 0.55))
                return Math.max(1, Math.ceil(text.length / perLine)) * Math.ceil(pieced.pixelSize * 1.35)
            }
            property real measured: -1
            readonly property real extent: measured >= 0 ? measured : estimate
            readonly property bool near: piece.index >= pieced.firstNear && piece.index <= pieced.lastNear
            width: pieced.width
            height: extent
            // Built only while near the view. (A Repeater of at most one, not a Loader: Qt
            // 6.4's Loader cannot build a bound component.)
            Repeater {
                model: piece.near ? 1 : 0
                onItemAdded: (index, item) => {
                    piece.measured = (item as Item).implicitHeight
                    ++pieced.built
                }
                delegate: TextEdit {
                    objectName: "textPiece"
                    width: piece.width
                    text: piece.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: pieced.selectable
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: pieced.pixelSize
                    font.family: pieced.fontFamily.length > 0 ? pieced.fontFamily : Qt.application.font.family // qmllint disable type
                    color: pieced.color
                    selectionColor: KestroveTheme.selected
                    onImplicitHeightChanged: piece.measured = implicitHeight
                    // Plain text, without links: no hover events (see HoverEvents).
                    HoverEvents.accepted: false
                }
            }
        }
    }
}
