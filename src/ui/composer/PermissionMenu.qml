import QtQuick
import QtQuick.Controls
import Kestrove.Composer
import Kestrove.Controls
import Kestrove.Common

// The composer's permission modes; built the first time it opens.
KestroveMenu {
    id: menu
    objectName: "permissionMenu"
    required property ComposerController controller
    readonly property KestroveMenuEntries rows: KestroveMenuEntries {
        menu: menu
        entries: menu.controller.permissionRows
        onChosen: (mode) => menu.controller.choosePermission(mode)
    }
}
