pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// A prompt's attachments as tiles: a picture that loads is drawn with its name on it,
// anything else as a file tile. A click opens the item (a relative path inside the
// project folder only); what could run is revealed instead.
Flow {
    id: gallery
    objectName: "attachmentGallery"
    property list<transcriptAttachment> attachments: []
    // The local presenter or a host task's.
    property TranscriptPresenterBase presenter: TranscriptState
    readonly property real available: Math.min(560, width)
    readonly property int columns: Math.max(1, Math.floor((available + 7) / (132 + 7)))
    readonly property real tileWidth: Math.min(210, (available - 7 * (columns - 1)) / columns)
    spacing: 7

    Repeater {
        model: gallery.attachments
        delegate: BareButton {
            id: tile
            required property transcriptAttachment modelData
            objectName: "attachmentTile"
            width: gallery.tileWidth
            height: picture.status === Image.Ready ? 112 : Math.max(48, fileRow.implicitHeight + 12)
            readonly property string location: gallery.presenter.attachmentLocation(modelData.path)
            // Files that live elsewhere (on a host) are only named, never opened.
            enabled: gallery.presenter.opensAttachments
            ToolTip.visible: hovered && location.length > 0
            ToolTip.text: location
            ToolTip.delay: 600
            onClicked: gallery.presenter.openAttachment(modelData.path)
            ringRadius: 8
            readonly property bool isImage: modelData.kind === "image"
            contentItem: Item {
                Image {
                    id: picture
                    anchors.fill: parent
                    visible: status === Image.Ready
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: 420
                    source: tile.isImage ? gallery.presenter.attachmentImageURL(tile.modelData.path) : ""
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 27
                        color: Qt.rgba(0, 0, 0, 0.62)
                        Text {
                            x: 8
                            width: parent.width - 16
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: "white"
                            font.pixelSize: KestroveTheme.fontCaption
                            font.weight: Font.Medium
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: picture.status !== Image.Ready
                    radius: 8
                    color: KestroveTheme.panel
                    border.color: KestroveTheme.line
                    Row {
                        id: fileRow
                        x: 9
                        width: parent.width - 18
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: KestroveTheme.spacingM
                        Item {
                            width: 22
                            height: 22
                            ShellIcon {
                                anchors.centerIn: parent
                                symbol: tile.modelData.kind === "image" ? "photo.fill" : tile.modelData.kind === "directory" ? "folder.fill" : "doc.fill"
                                size: 12
                                color: KestroveTheme.acidSoft
                            }
                        }
                        Column {
                            width: parent.width - 30
                            spacing: KestroveTheme.spacingXXS
                            Text { width: parent.width; text: tile.modelData.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.text }
                            Text { objectName: "attachmentDetail"; width: parent.width; text: tile.modelData.detail; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
                        }
                    }
                }
            }
        }
    }
}
