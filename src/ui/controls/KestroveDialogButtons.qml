import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A dialog's row of buttons: right-aligned, 8 points apart, inset as the dialog's content.
// A button's `DialogButtonBox.buttonRole` still accepts or rejects the dialog.
DialogButtonBox {
    spacing: KestroveTheme.spacingM
    padding: 20
    topPadding: 4
    alignment: Qt.AlignRight
    background: null
}
