import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// One provider in the list: its tile, title, status and usage; the whole row is the button,
// which Tab reaches and Space chooses.
AbstractButton {
    id: button
    focusPolicy: Qt.TabFocus
    property providerSummary summary
    property bool selected: false
    readonly property providerStatus status: summary.status
    readonly property color tint: KestroveTheme[status.color || "muted"]
    height: 60
    Accessible.role: Accessible.Button
    Accessible.name: summary.title + ", " + status.label
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        visible: button.selected
        color: Qt.rgba(KestroveTheme.selected.r, KestroveTheme.selected.g, KestroveTheme.selected.b, 0.78)
    }
    // Inside the row: the list clips what goes past its edges.
    FocusRing { shown: button.visualFocus; anchors.margins: 2; cornerRadius: 6 }
    Rectangle {
        visible: button.selected
        width: 3
        height: 34
        radius: 1.5
        anchors.verticalCenter: parent.verticalCenter
        color: KestroveTheme.acid
    }
    Rectangle {
        id: tile
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 32
        height: 32
        radius: 9
        color: button.selected ? KestroveTheme.selected : Qt.rgba(KestroveTheme.panelRaised.r, KestroveTheme.panelRaised.g, KestroveTheme.panelRaised.b, 0.75)
        ShellIcon { anchors.centerIn: parent; symbol: button.summary.icon; size: 14; color: button.selected ? KestroveTheme.acid : KestroveTheme.muted }
    }
    // The texts give way to the badge and the usage figure: a long title or status is cut,
    // never "BETA" or the percentage, and shows whole while the pointer rests on it.
    Column {
        id: texts
        x: tile.x + tile.width + 10
        width: parent.width - x - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: KestroveTheme.spacingXS
        Item {
            width: texts.width
            height: title.implicitHeight
            Text {
                id: title
                width: Math.min(implicitWidth, texts.width - (beta.visible ? beta.implicitWidth + 5 : 0))
                text: button.summary.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.text
                WholeTextTip {}
            }
            Text {
                id: beta
                x: title.width + 5
                anchors.verticalCenter: title.verticalCenter
                visible: button.summary.experimental
                text: "BETA"
                font.pixelSize: KestroveTheme.fontMini
                font.weight: Font.Bold
                font.letterSpacing: 0.4
                color: KestroveTheme.warning
            }
        }
        Item {
            width: texts.width
            height: statusLabel.implicitHeight
            ShellIcon { id: statusSymbol; anchors.verticalCenter: parent.verticalCenter; symbol: button.status.icon; size: 11; color: button.tint }
            Text {
                id: statusLabel
                objectName: "providerStatusLabel"
                x: statusSymbol.width + 5
                width: Math.min(implicitWidth, texts.width - x - (usageLine.visible ? usageLine.implicitWidth + 5 : 0))
                text: button.status.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: button.tint
                WholeTextTip {}
            }
            Row {
                id: usageLine
                x: statusLabel.x + statusLabel.width + 5
                visible: button.summary.hasUsage
                spacing: 5
                Text { text: "·"; font.pixelSize: KestroveTheme.fontCaption; color: button.tint }
                Text {
                    text: button.summary.usageCompact
                    textFormat: Text.PlainText
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.Medium
                    color: button.summary.usageExhausted ? KestroveTheme.red : KestroveTheme.muted
                }
            }
        }
    }
    ShellIcon {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.right"
        size: 11
        color: button.selected ? KestroveTheme.acidSoft : KestroveTheme.dim
    }
}
