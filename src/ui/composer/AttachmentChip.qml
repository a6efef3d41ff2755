import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// One pending attachment: thumbnail or symbol, name, remove button. Its model says the
// tip and, for a file that is uploaded first, the upload's state: "uploading" shows a
// spinner, "ready" and "failed" tint the symbol.
Rectangle {
    id: chip
    required property string attachmentID
    required property string displayName
    required property string path
    required property string kind
    required property string symbol
    required property string thumbnail
    required property string status
    required property string help
    signal remove()

    // The Remote section's chips are a little larger.
    property int sidePadding: 7
    implicitWidth: Math.min(row.implicitWidth + 2 * sidePadding, 220)
    implicitHeight: 24
    radius: 6
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    border.width: 1

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: chip.help
    ToolTip.delay: 600

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: chip.sidePadding
        anchors.rightMargin: chip.sidePadding
        spacing: 5
        Item {
            implicitWidth: chip.kind === "image" && thumb.status === Image.Ready ? 18 : 11
            implicitHeight: 18
            // Read in the background at chip size, and never from the image cache, so a
            // file that changed or went away shows as it is now.
            Image {
                id: thumb
                anchors.fill: parent
                visible: status === Image.Ready
                source: chip.thumbnail
                sourceSize.width: 36
                sourceSize.height: 36
                asynchronous: true
                cache: false
                fillMode: Image.PreserveAspectCrop
                // The crop stays inside the square (a layer would also clip it, but a
                // high-density screen's grab draws a layer half black).
                clip: true
            }
            ShellIcon {
                objectName: "attachmentStatusIcon"
                anchors.centerIn: parent
                visible: thumb.status !== Image.Ready && chip.status !== "uploading"
                symbol: chip.symbol
                size: 11
                color: chip.status === "ready" ? KestroveTheme.acid
                     : chip.status === "failed" ? KestroveTheme.warning : KestroveTheme.acidSoft
            }
            BusyIndicator {
                objectName: "attachmentUploading"
                anchors.centerIn: parent
                visible: chip.status === "uploading"
                running: visible
                implicitWidth: 14
                implicitHeight: 14
                padding: 0
            }
        }
        Text {
            Layout.fillWidth: true
            text: chip.displayName
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.Medium
            color: KestroveTheme.text
            opacity: 0.78
        }
        BareButton {
            objectName: "removeAttachmentButton"
            implicitWidth: 14
            implicitHeight: 14
            contentItem: ShellIcon { symbol: "xmark"; size: 10; color: KestroveTheme.dim }
            onClicked: chip.remove()
        }
    }
}
