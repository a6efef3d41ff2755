pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Transcript
import Kestrove.Common
import Kestrove.Controls

// The transcript of the selected conversation. While the reader is at the latest content
// (the end at most 44 points below the visible bottom) new and growing content keeps the
// view at the bottom; once they scroll away nothing moves it until they come back or use
// the jump button. Navigation requests centre their row.
Item {
    id: list
    objectName: "messageList"
    property bool isAtLatest: true
    // The conversation's presenter: the local one unless a host task's is given.
    property TranscriptPresenterBase presenter: TranscriptState
    // Shown above the rows while the conversation has no entries (nothing by default).
    property Component emptyContent: null
    // The rows' navigation ring.
    property color navigationRingColor: KestroveTheme.acid
    property real navigationRingOpacity: 1
    readonly property TranscriptListModel items: presenter.items
    readonly property real columnWidth: Math.max(0, Math.min(800, width - 60))
    property alias view: view
    // The view's position and its content's end at its last move.
    property real movedFromY: 0
    property real movedFromEnd: 0

    ListView {
        id: view
        objectName: "transcriptListView"
        anchors.fill: parent
        clip: true
        model: list.items
        spacing: 28
        topMargin: 32
        bottomMargin: 32
        cacheBuffer: 600
        header: list.emptyContent && list.items && list.items.entryCount === 0 ? list.emptyContent : null
        boundsBehavior: Flickable.StopAtBounds
        // The view keeps an invisible highlight for its current item and, by default, eases
        // it after that item whenever the rows are laid out again: an animation that asks for
        // frames of its own while an answer streams, and draws nothing.
        highlightFollowsCurrentItem: false
        ScrollBar.vertical: ScrollBar { }
        delegate: Item {
            id: slot
            required property string kind
            required property string itemID
            required property string entryID
            required property transcriptText entryText
            required property ResponseBlockListModel blocks
            required property string providerBadge
            required property string providerName
            required property list<transcriptAttachment> attachments
            required property string toolTitle
            required property string statusIcon
            required property string statusColor
            required property string statusWord
            required property int groupCount
            required property list<toolGroupMember> groupEntries
            required property list<string> pieces
            // The row or the group's card, whichever the item is. (Repeaters of at most one,
            // not a Loader: Qt 6.4's Loader cannot build a component bound to its document.)
            property Item body: null
            width: view.width
            // (Read through `as`: Qt 6.4's compiler takes a plain Item's members for shadowable.)
            height: body ? (body as Item).implicitHeight : 0
            // The message's row, which shows its actions while the pointer is over it; a
            // group's card has none.
            readonly property Item hoverRow: kind === "group" ? null : body
            // Whether the row looks at the part of the list in view (see MessageRow).
            readonly property bool readsView: kind === "assistant" || pieces.length > 0
            Item {
                id: content
                x: (view.width - list.columnWidth) / 2
                width: list.columnWidth
                Repeater {
                    model: slot.kind === "group" ? undefined : 1
                    onItemAdded: (index, item) => slot.body = item
                    delegate: MessageRow {
                        width: list.columnWidth
                        hoveredRow: list.hoveredRow
                        presenter: list.presenter
                        navigationRingColor: list.navigationRingColor
                        navigationRingOpacity: list.navigationRingOpacity
                        kind: slot.kind
                        entryID: slot.entryID
                        entryText: slot.entryText
                        blocks: slot.blocks
                        providerBadge: slot.providerBadge
                        providerName: slot.providerName
                        attachments: slot.attachments
                        toolTitle: slot.toolTitle
                        statusIcon: slot.statusIcon
                        statusColor: slot.statusColor
                        statusWord: slot.statusWord
                        pieces: slot.pieces
                        // The part of the list in view, in the row's coordinates; none for a
                        // row the list let go of, which outlives its slot for a moment. Only an
                        // answer (its blocks) and a text too long to lay out at once look at
                        // it: any other row is left at the default, so that a move of the list
                        // does not work it out anew for every row in view.
                        viewTop: !slot ? Infinity : slot.readsView ? view.contentY - slot.y - content.y : -Infinity
                        viewBottom: !slot ? -Infinity : slot.readsView ? view.contentY + view.height - slot.y - content.y : Infinity
                    }
                }
                Repeater {
                    model: slot.kind === "group" ? 1 : undefined
                    onItemAdded: (index, item) => slot.body = item
                    delegate: Item {
                        width: list.columnWidth
                        implicitHeight: card.implicitHeight
                        ToolGroupCard {
                            id: card
                            objectName: "toolGroupCard_" + slot.itemID
                            x: 38
                            width: list.columnWidth - 38
                            title: slot.toolTitle
                            statusIcon: slot.statusIcon
                            statusColor: slot.statusColor
                            statusWord: slot.statusWord
                            count: slot.groupCount
                            entries: slot.groupEntries
                            // (Only its calls shown look at it: left at the default while
                            // it is folded.)
                            viewTop: !slot ? Infinity : expanded ? view.contentY - slot.y - content.y - y : -Infinity
                            viewBottom: !slot ? -Infinity : expanded ? view.contentY + view.height - slot.y - content.y - y : Infinity
                        }
                    }
                }
            }
        }
        // An unbound frame (see its file) that the end below is placed in.
        footer: ends.footer
        onContentYChanged: list.viewMoved()
        // A reader at the end stays there when the list gets shorter (a plan strip opens).
        onHeightChanged: {
            if (list.isAtLatest)
                follow.ask()
            else
                list.measure()
        }
    }

    TranscriptListEnds { id: ends }
    // The list's end, in its footer: the working agent's line and the end marker.
    Item {
        parent: view.footerItem
        width: view.width
        height: list.presenter.working ? working.height + 28 + 1 : 1
        AgentWorkingStatusView {
            id: working
            presenter: list.presenter
            visible: list.presenter.working
            x: (view.width - list.columnWidth) / 2 + 38
            y: 28
        }
        // The end marker: the transcript's last point, which following keeps in view.
        Item { objectName: "transcriptBottom"; y: parent.height - 1; width: parent.width; height: 1 }
    }

    JumpToLatestButton {
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        visible: opacity > 0
        opacity: list.isAtLatest ? 0 : 1
        scale: list.isAtLatest ? 0.86 : 1
        Behavior on opacity { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        Behavior on scale { NumberAnimation { duration: 140; easing.type: Easing.OutQuad } }
        onClicked: list.jumpToLatest()
    }

    // One pointer watch for all the rows, rather than one on each row: see RowUnderPointer.
    // It watches the whole list, which the view fills (the view clips its rows to it), rather
    // than the view's content, two levels further down the window's tree: Qt's hover check, run
    // on every frame in which an item changed, maps the pointer into every item between the
    // window and the one under the pointer.
    HoverHandler { id: pointer }
    // The message's row under the pointer, or none: the one whose actions show at full
    // strength.
    RowUnderPointer {
        id: underPointer
        handler: pointer
        view: list.view
    }
    readonly property Item hoveredRow: underPointer.row

    // The end marker's bottom edge below the visible top edge.
    function endBottom(): real {
        return view.originY + view.contentHeight - view.contentY
    }
    function measure(): void {
        if (view.count === 0 && !presenter.working)
            return
        const atLatest = presenter.isAtLatest(endBottom(), view.height)
        if (atLatest !== isAtLatest)
            isAtLatest = atLatest
    }
    // The list moves itself a little as it estimates its length anew (rows found taller or
    // shorter as they are built): when the end moved further than the view did, the move was
    // the list's, and a reader at the latest content is kept there. A move while the reader
    // drags or flicks, or any other (the wheel, the scroll bar), is measured.
    function viewMoved(): void {
        const end = view.originY + view.contentHeight
        const listMoved = Math.abs(view.contentY - movedFromY) < Math.abs(end - movedFromEnd)
        if (isAtLatest && !view.moving && listMoved)
            follow.ask()
        else
            measure()
        movedFromY = view.contentY
        movedFromEnd = end
    }
    function endContentY(): real {
        return Math.max(view.originY - view.topMargin,
                        view.originY + view.contentHeight + view.bottomMargin - view.height)
    }
    function scrollToEnd(): void {
        view.positionViewAtEnd()
        view.contentY = endContentY()
    }
    function jumpToLatest(): void {
        isAtLatest = true
        scrollToEnd()
    }

    Component.onCompleted: {
        Later.call(list, "scrollToEnd")
        // A request set before the list appeared (a search hit that also switched the
        // section) is carried out now.
        if (presenter.navigatesOnAppearance && presenter.navigationEntryID.length > 0)
            Later.call(list, "navigate")
    }
    Connections {
        target: list.items
        function onConversationChanged() {
            list.earlierTarget = ""
            list.isAtLatest = true
            Later.call(list, "scrollToEnd")
        }
    }
    // A new entry, a streamed chunk or any edit of the last entry asks for following, as
    // every other change that may move the end does.
    TranscriptFollow {
        id: follow
        items: list.items
        following: list.isAtLatest
        onDue: list.followIfAtLatest()
    }
    // A chunk that did not lengthen the list leaves its end where it was: the list is not
    // moved away and back (each move lays the list out again and redraws all of it). A list
    // whose end is already laid out (the usual case while an answer grows) moves once,
    // straight to it; positioning at the end first would move it twice.
    function followIfAtLatest(): void {
        if (!isAtLatest || Math.abs(view.contentY - endContentY()) < 0.5)
            return
        if (view.count > 0 && view.itemAtIndex(view.count - 1) !== null) {
            view.contentY = endContentY()
            // Rows laid out by the move may still have shifted the end.
            if (Math.abs(view.contentY - endContentY()) < 0.5)
                return
        }
        scrollToEnd()
    }
    Connections {
        target: view
        // Rows laid out late (heights found as they are built) keep a reader at the end there.
        // A reader away from the end may have it in view again once rows go (a checkpoint
        // restored), and the jump button goes with it.
        function onContentHeightChanged() {
            if (list.isAtLatest && !view.moving)
                follow.ask()
            else if (!list.isAtLatest)
                Later.call(list, "measure")
        }
    }

    Connections {
        target: list.presenter
        function onNavigationChanged() { list.navigate() }
    }
    // A request for an entry above the last ones shown while the rest is still read is
    // carried out when the rest has joined.
    property string earlierTarget: ""
    Connections {
        target: list.items
        ignoreUnknownSignals: true
        function onLoadingEarlierChanged() {
            if (list.items.loadingEarlier || list.earlierTarget.length === 0)
                return
            const row = list.items.rowOfEntry(list.earlierTarget)
            list.earlierTarget = ""
            if (row >= 0)
                view.positionViewAtIndex(row, ListView.Center)
        }
    }
    function navigate(): void {
        const entryID = presenter.navigationEntryID
        if (entryID.length === 0)
            return
        isAtLatest = false
        const requestID = presenter.navigationID()
        Qt.callLater(function() { // qmllint disable type
            const row = list.items.rowOfEntry(entryID)
            if (row >= 0)
                view.positionViewAtIndex(row, ListView.Center)
            else if (list.items.loadingEarlier)
                list.earlierTarget = entryID
            list.isAtLatest = false
        })
        if (!presenter.releasesNavigation)
            finishTimer.createObject(list, { requestID: requestID })
    }
    Component {
        id: finishTimer
        Timer {
            property string requestID
            interval: 2400
            running: true
            onTriggered: { list.presenter.finishNavigation(requestID); destroy() }
        }
    }
}
