import QtQuick
import Kestrove.Controls

// The background of every floating surface (menu, popover, dialog): the raised panel
// tone, a bright outline and a shadow under it.
Rectangle {
    id: surface
    property real shadowSpread: 14
    radius: 10
    color: KestroveTheme.panelRaised
    border.width: 1
    border.color: KestroveTheme.lineBright
    KestroveShadow { radius: surface.radius; spread: surface.shadowSpread }
}
