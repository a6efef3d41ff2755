import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Controls

// The one menu row: 28 high, an optional 16-point symbol tinted like the text
// (`symbol`, or a theme icon through `icon.name`), the text, and an optional trailing
// `detail` (a shortcut). The highlighted row takes the selection tone; a checked row
// shows a check mark; a submenu row shows a chevron.
MenuItem {
    id: item
    property string symbol
    property string detail
    property bool destructive: false
    readonly property color ink: !enabled ? KestroveTheme.dim
                                          : destructive ? KestroveTheme.red : KestroveTheme.text
    readonly property bool showsSymbol: symbol.length > 0 || icon.name.length > 0 || checkable
    // The symbol's place is kept on a row without one when other rows of its menu show one.
    readonly property bool keepsSymbolPlace: showsSymbol
        || ((menu as KestroveMenu) !== null && (menu as KestroveMenu).symbolColumn)
    implicitWidth: Math.max(160, leftPadding + rightPadding + (keepsSymbolPlace ? 16 + KestroveTheme.spacingM : 0)
                            + label.implicitWidth + (detail.length > 0 ? 24 + trailing.implicitWidth : 0)
                            + (subMenu ? 20 : 0))
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    icon.width: 16
    icon.height: 16
    indicator: null
    arrow: null
    contentItem: Item {
        implicitWidth: row.implicitWidth
        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: KestroveTheme.spacingM
            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: item.keepsSymbolPlace
                ShellIcon {
                    anchors.centerIn: parent
                    visible: !item.checkable && item.symbol.length > 0
                    symbol: item.symbol
                    size: 16
                    color: item.destructive ? KestroveTheme.red : KestroveTheme.muted
                }
                ShellIcon {
                    anchors.centerIn: parent
                    visible: !item.checkable && item.symbol.length === 0 && item.icon.name.length > 0
                    iconName: item.icon.name
                    size: 16
                    color: item.destructive ? KestroveTheme.red : KestroveTheme.muted
                }
                ShellIcon {
                    anchors.centerIn: parent
                    visible: item.checkable && item.checked
                    // Looked up only for rows that can show it: most rows never do.
                    symbol: item.checkable ? "checkmark" : ""
                    size: 14
                    color: KestroveTheme.acid
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width - x - (trailing.visible ? trailing.implicitWidth + 24 : 0))
                text: item.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: item.ink
                font.pixelSize: KestroveTheme.fontCallout
            }
        }
        Text {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: item.detail.length > 0
            text: item.detail
            textFormat: Text.PlainText
            color: KestroveTheme.muted
            font.pixelSize: KestroveTheme.fontBody
        }
        ShellIcon {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: item.subMenu !== null
            symbol: item.subMenu !== null ? "chevron.right" : ""
            size: 10
            color: KestroveTheme.muted
        }
    }
    background: Rectangle {
        x: 4
        width: item.width - 8
        radius: 6
        color: item.highlighted && item.enabled ? KestroveTheme.selected : "transparent"
    }
}
