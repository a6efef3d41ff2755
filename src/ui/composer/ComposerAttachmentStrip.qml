import QtQuick

// The composer's row of pending attachments, one chip each. The chips' file is loaded by
// address with the first attachment there is to show, so that their types (the style's busy
// indicator among them) do not load with every composer.
ListView {
    id: strip
    // How many attachments the model holds (a view without its delegate counts none).
    property int attachmentCount: 0
    // A chip's remove button was clicked.
    signal removeRequested(string attachmentID)

    property Component __chip: null
    delegate: __chip

    function __loadChip(): void {
        if (attachmentCount > 0 && !__chip)
            __chip = Qt.createComponent("ComposerAttachmentChip.qml")
    }
    onAttachmentCountChanged: __loadChip()
    Component.onCompleted: __loadChip()
}
