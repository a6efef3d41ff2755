import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// One provider in the list: its tile, title, status and usage; the whole row is the button.
Item {
    id: button
    property var summary: ({})
    property bool selected: false
    signal clicked()
    readonly property var status: summary.status || ({})
    readonly property color tint: KestroveTheme[status.color || "muted"]
    height: 60
    Accessible.role: Accessible.Button
    Accessible.name: (summary.title || "") + ", " + (status.label || "")
    Accessible.selected: selected

    Rectangle {
        anchors.fill: parent
        visible: button.selected
        color: Qt.rgba(KestroveTheme.selected.r, KestroveTheme.selected.g, KestroveTheme.selected.b, 0.78)
    }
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
        ShellIcon { anchors.centerIn: parent; symbol: button.summary.icon || ""; size: 14; color: button.selected ? KestroveTheme.acid : KestroveTheme.muted }
    }
    // The texts give way to the badge and the usage figure: a long title or status is cut,
    // never "BETA" or the percentage.
    ColumnLayout {
        x: tile.x + tile.width + 10
        width: parent.width - x - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: KestroveTheme.spacingXS
        RowLayout {
            id: titleRow
            Layout.fillWidth: true
            spacing: 5
            Text {
                Layout.preferredWidth: Math.min(implicitWidth, titleRow.width - (beta.visible ? beta.implicitWidth + titleRow.spacing : 0))
                text: button.summary.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.DemiBold
                color: KestroveTheme.text
            }
            Text { id: beta; visible: !!button.summary.experimental; text: "BETA"; font.pixelSize: KestroveTheme.fontMini; font.weight: Font.Bold; font.letterSpacing: 0.4; color: KestroveTheme.warning }
            Item { Layout.fillWidth: true }
        }
        RowLayout {
            id: statusRow
            Layout.fillWidth: true
            spacing: 5
            ShellIcon { id: statusSymbol; symbol: button.status.icon || ""; size: 11; color: button.tint }
            Text {
                objectName: "providerStatusLabel"
                Layout.preferredWidth: Math.min(implicitWidth, statusRow.width - statusSymbol.width - statusRow.spacing
                                                - (usage.visible ? dot.implicitWidth + usage.implicitWidth + 2 * statusRow.spacing : 0))
                text: button.status.label || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: button.tint
            }
            Text { id: dot; visible: !!button.summary.hasUsage; text: "·"; font.pixelSize: KestroveTheme.fontCaption; color: button.tint }
            Text {
                id: usage
                visible: !!button.summary.hasUsage
                text: button.summary.usageCompact || ""
                textFormat: Text.PlainText
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: button.summary.usageExhausted ? KestroveTheme.red : KestroveTheme.muted
            }
            Item { Layout.fillWidth: true }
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
    TapHandler { onTapped: button.clicked() }
}
