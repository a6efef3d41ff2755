import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// The selected provider: header with status, usage when reported, its configuration box and
// the credentials note.
Column {
    id: panel
    property providerSummary summary
    default property alias content: box.data
    spacing: KestroveTheme.spacingXL

    Item {
        width: panel.width
        height: 44
        Rectangle {
            id: tile
            width: 44
            height: 44
            radius: 12
            color: KestroveTheme.selected
            ShellIcon { anchors.centerIn: parent; symbol: panel.summary.icon; size: 18; color: KestroveTheme.acid }
        }
        Column {
            x: tile.width + 13
            width: parent.width - x - pill.width - 13
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3
            // The title gives way to the capsule, and both stop short of the status pill.
            Item {
                id: titleLine
                width: parent.width
                height: detailTitle.implicitHeight
                Text {
                    id: detailTitle
                    objectName: "providerDetailTitle"
                    width: Math.min(implicitWidth, titleLine.width - (capsule.visible ? capsule.width + 7 : 0))
                    text: panel.summary.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: KestroveTheme.fontTitleSmall
                    font.weight: Font.DemiBold
                    color: KestroveTheme.text
                    WholeTextTip {}
                }
                Rectangle {
                    id: capsule
                    visible: panel.summary.experimental
                    x: detailTitle.width + 7
                    anchors.verticalCenter: detailTitle.verticalCenter
                    height: 17
                    width: experimental.implicitWidth + 12
                    radius: 8.5
                    color: Qt.rgba(KestroveTheme.warning.r, KestroveTheme.warning.g, KestroveTheme.warning.b, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(KestroveTheme.warning.r, KestroveTheme.warning.g, KestroveTheme.warning.b, 0.2)
                    Text { id: experimental; anchors.centerIn: parent; text: "EXPERIMENTAL"; font.pixelSize: KestroveTheme.fontMini; font.weight: Font.Bold; font.letterSpacing: 0.5; color: KestroveTheme.warning }
                }
            }
            Text { objectName: "providerDetailSubtitle"; width: parent.width; elide: Text.ElideRight; text: panel.summary.subtitle; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted; WholeTextTip {} }
        }
        StatusPill {
            id: pill
            objectName: "providerDetailStatus"
            // The provider's name and badge come first: the pill gives way to them, down to a
            // short label, before the name is cut.
            readonly property real titleNeeds: detailTitle.implicitWidth
                + (capsule.visible ? capsule.width + 7 : 0)
            width: Math.min(implicitWidth,
                Math.max(96, parent.width - tile.width - 13 - titleNeeds - 13))
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            status: panel.summary.status
        }
    }

    Loader {
        id: usageLoader
        width: panel.width
        active: panel.summary.hasUsage
        visible: active
        source: "ProviderUsagePanel.qml"
    }
    // The usage reaches the loaded panel through this binding, not an inline component:
    // Qt 6.4's Loader cannot build a component bound to this file.
    Binding {
        target: usageLoader.item
        property: "usage"
        value: panel.summary.usage
    }

    Item {
        width: panel.width
        height: boxColumn.implicitHeight + 28
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: KestroveTheme.panel
            border.width: 1
            border.color: KestroveTheme.line
        }
        Column {
            id: boxColumn
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 13
            Text { text: "RUNTIME CONFIGURATION"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Bold; font.letterSpacing: 0.75; color: KestroveTheme.dim }
            Column {
                id: box
                width: parent.width
                spacing: 13
            }
        }
    }

    Row {
        width: panel.width
        spacing: KestroveTheme.spacingM
        ShellIcon { symbol: "lock.shield.fill"; size: 12; color: KestroveTheme.acidSoft }
        Text {
            objectName: "credentialsNote"
            width: parent.width - 20
            wrapMode: Text.Wrap
            text: panel.summary.credentialsNote
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.dim
        }
    }
}
