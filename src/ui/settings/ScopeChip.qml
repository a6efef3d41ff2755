import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A plain toggle of a site key's scope: symbol, title and a check mark when selected.
AbstractButton {
    id: chip
    focusPolicy: Qt.TabFocus
    property string symbol
    property bool selected: false
    readonly property color tint: selected ? KestroveTheme.acidSoft : KestroveTheme.muted
    implicitHeight: 30
    implicitWidth: 120
    padding: 0
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    contentItem: Item {
        ShellIcon { id: lead; x: 9; anchors.verticalCenter: parent.verticalCenter; symbol: chip.symbol; size: 11; color: chip.tint }
        Text {
            x: lead.x + lead.width + 7
            width: mark.x - x - 7
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: chip.tint
        }
        ShellIcon {
            id: mark
            x: parent.width - width - 9
            anchors.verticalCenter: parent.verticalCenter
            symbol: chip.selected ? "checkmark.circle.fill" : "circle"
            size: 11
            color: chip.tint
        }
    }
    background: Rectangle {
        id: chipBackground
        radius: 8
        color: chip.selected ? KestroveTheme.selected : KestroveTheme.workspace
        border.width: 1
        border.color: chip.selected ? Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.35) : KestroveTheme.line
        FocusRing { shown: chip.visualFocus; cornerRadius: chipBackground.radius }
    }
}
