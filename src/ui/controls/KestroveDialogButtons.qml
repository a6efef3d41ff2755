import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A dialog's row of buttons: right-aligned, 8 points apart, inset as the dialog's content.
// Each KestroveDialogButton's `role` places it and accepts or rejects the dialog.
DialogButtonBox {
    id: box
    spacing: KestroveTheme.spacingM
    padding: 20
    topPadding: 4
    alignment: Qt.AlignRight
    background: null

    // The box lays its buttons out in the platform's order of roles, whatever order the
    // dialog lists them in; Tab goes along the row as it is drawn.
    function tabAlongTheRow() { FocusOrder.arrangeContent(box) }
    Component.onCompleted: tabAlongTheRow()
    onCountChanged: Later.call(box, "tabAlongTheRow")
}
