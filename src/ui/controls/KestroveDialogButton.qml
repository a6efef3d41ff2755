import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A button of a dialog's row. `role` places it in the row and says whether it accepts or
// rejects the dialog.
KestroveButton {
    id: button
    compact: true
    required property int role
    // (Qt 6.4's lint does not know the type of the box's roles.)
    DialogButtonBox.buttonRole: button.role // qmllint disable type
}
