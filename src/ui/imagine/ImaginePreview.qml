import QtQuick
import QtQuick.Window

// A card's preview: the image file decoded off the main thread at the size it is shown,
// filling the area and cropped; the placeholder for a video or a file that does not load.
Item {
    id: preview
    objectName: "imaginePreview"
    property url source
    readonly property bool showsPlaceholder: String(preview.source).length === 0 || picture.status === Image.Error

    signal clicked()

    clip: true

    Image {
        id: picture
        objectName: "imaginePreviewImage"
        anchors.fill: parent
        source: preview.source
        asynchronous: true
        // Read from the file each time the card is built; nothing is kept for later.
        cache: false
        fillMode: Image.PreserveAspectCrop
        sourceSize.width: Math.ceil(preview.width * Screen.devicePixelRatio)
        sourceSize.height: Math.ceil(preview.height * Screen.devicePixelRatio)
        visible: status === Image.Ready
    }

    Loader {
        anchors.fill: parent
        active: preview.showsPlaceholder
        sourceComponent: ImaginePlaceholder {}
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: preview.clicked()
    }
}
