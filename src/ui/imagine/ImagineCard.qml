import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// One library item: its preview (a click opens it), its kind with an open button, its
// prompt and how long ago it was made. The right button opens the card's menu, and so does
// the Menu key while the card's open button holds the keys (under that button).
Item {
    id: card
    objectName: "imagineCard"
    required property string itemID
    required property string kindLabel
    required property string kindSymbol
    required property string prompt
    required property url previewSource
    required property string relativeTime
    property real previewHeight: Math.round(width * 3 / 4)

    signal openRequested()
    signal menuRequested(real x, real y)
    // From the keyboard: the menu opens under the button that holds the keys.
    signal menuRequestedBelow(Item button)

    Rectangle {
        anchors.fill: parent
        radius: 11
        color: KestroveTheme.panel
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point) => card.menuRequested(point.position.x, point.position.y)
    }

    ImaginePreview {
        id: preview
        width: parent.width
        height: card.previewHeight
        source: card.previewSource
        onClicked: card.openRequested()
    }

    ColumnLayout {
        objectName: "imagineCardInfo"
        anchors.top: preview.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 11
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 5
            ShellIcon {
                symbol: card.kindSymbol
                size: 11
                color: KestroveTheme.acidSoft
                Layout.alignment: Qt.AlignVCenter
            }
            Text {
                objectName: "imagineCardKind"
                text: card.kindLabel
                color: KestroveTheme.acidSoft
                font.pixelSize: 11
                font.weight: Font.Medium
                Layout.alignment: Qt.AlignVCenter
            }
            Item { Layout.fillWidth: true }
            // The kit's bare button: the symbol alone, which Tab reaches and Space
            // presses; the styled IconButton per card doubles the time a screenful of cards
            // takes to build.
            BareButton {
                id: openButton
                objectName: "imagineOpenButton"
                text: "Open"
                implicitWidth: 15
                implicitHeight: 15
                onClicked: card.openRequested()
                Keys.onMenuPressed: card.menuRequestedBelow(openButton)
                contentItem: ShellIcon { symbol: "arrow.up.forward.square"; size: 15 }
            }
        }
        Text {
            objectName: "imagineCardPrompt"
            text: card.prompt
            textFormat: Text.PlainText
            color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.84)
            font.pixelSize: 11
            font.weight: Font.Medium
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        Text {
            objectName: "imagineCardTime"
            text: card.relativeTime
            color: KestroveTheme.dim
            font.pixelSize: 11
        }
    }

    // The card's corners: everything outside its rounded shape takes the gallery's colour,
    // so the preview's square corners are cut off; then the outline.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -6
        radius: 12 + 6
        color: "transparent"
        border.width: 6
        border.color: KestroveTheme.workspace
    }
    Rectangle {
        anchors.fill: parent
        radius: 11
        color: "transparent"
        border.width: 1
        border.color: KestroveTheme.line
    }
}
