import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// The prompt box's card: a raised, outlined panel with its shadow, holding the box's rows
// one under the other. The outline brightens while the field has the focus. A click on the
// card between its controls is a click into the prompt box: `blankClicked` says so.
Item {
    id: card
    property bool focused: false
    signal blankClicked()
    property real maximumWidth: 780
    property real cornerRadius: 18
    readonly property alias frameItem: frame
    default property alias content: column.data

    implicitWidth: maximumWidth
    implicitHeight: frame.implicitHeight

    Rectangle {
        // The shadow, below and behind the card.
        anchors.fill: frame
        anchors.topMargin: 9
        anchors.bottomMargin: -9
        radius: card.cornerRadius
        color: "black"
        opacity: 0.24
    }

    Rectangle {
        id: frame
        objectName: "composerCard"
        width: Math.min(card.width, card.maximumWidth)
        height: card.height
        anchors.horizontalCenter: parent.horizontalCenter
        implicitHeight: column.implicitHeight + 22
        radius: card.cornerRadius
        color: KestroveTheme.panelRaised
        border.width: 1
        border.color: card.focused ? KestroveTheme.lineBright : KestroveTheme.line
        // The rows lie within the margins (focus rings included) and the popovers open in the
        // window's popup layer, so a clip cuts nothing; it lets Qt's hover check, run on
        // every frame in which an item changed, pass the card's controls by with one test
        // while the pointer is elsewhere. (The shadow is the card's, outside the frame.)
        clip: true

        // Under the rows: only what no control of the card takes reaches it.
        MouseArea {
            objectName: "composerCardBlank"
            anchors.fill: parent
            onPressed: card.blankClicked()
        }

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 11
            spacing: 8
        }
    }
}
