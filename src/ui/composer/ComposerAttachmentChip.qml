import QtQuick
import Kestrove.Composer

// A chip of the composer's attachment strip: its removal goes to the strip that shows it.
AttachmentChip {
    id: chip
    onRemove: (chip.ListView.view as ComposerAttachmentStrip).removeRequested(chip.attachmentID)
}
