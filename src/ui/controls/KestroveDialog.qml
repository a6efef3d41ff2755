import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The one dialog: modal, centred in the window, a raised rounded surface with a shadow
// over the darkened backdrop; the title in a heading, the content, and the buttons
// (`KestroveDialogButtons` of `KestroveButton`s) at the bottom right with even insets.
// `message` is a ready-made body text for the dialogs that only explain and ask.
// `initialFocus` is the control that takes the keys when the dialog opens (its field, say),
// so typing goes there at once instead of to a window the dialog now blocks. A dialog that
// names none and has one button only, one that informs, gives that button the keys, so
// Return answers it as it answers a desktop's alert.
Dialog {
    id: dialog
    property string message
    property Item initialFocus
    onOpened: {
        if (initialFocus) {
            initialFocus.forceActiveFocus(Qt.PopupFocusReason)
            return
        }
        var buttons = footer as DialogButtonBox
        if (!buttons || buttons.count !== 1)
            return
        var only = buttons.itemAt(0) as Item
        if (only)
            only.forceActiveFocus(Qt.PopupFocusReason)
    }
    modal: true
    anchors.centerIn: parent
    // Zoomed with the view it opens over (none for the window's own layer), growing from the
    // corner its centred place is given for.
    transformOrigin: Popup.TopLeft
    onAboutToShow: scale = KestroveTheme.zoomOf(parent)
    width: 420
    padding: 20
    topPadding: title.length > 0 ? 6 : 20
    bottomPadding: 18
    Overlay.modal: KestroveBackdrop {}
    background: KestroveSurface { radius: 14; shadowSpread: 22 }
    header: Text {
        visible: dialog.title.length > 0
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 6
        font.pixelSize: KestroveTheme.fontHeading
        font.weight: Font.DemiBold
        color: KestroveTheme.text
    }
    contentItem: Text {
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: KestroveTheme.fontCallout
        lineHeight: 1.15
        color: KestroveTheme.muted
    }
}
