pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// A provider's last reported subscription usage: plan, limit badge, meters, reset time and
// reset credits. Read-only.
Item {
    id: panel
    objectName: "providerUsagePanel"
    property usagePanel usage
    width: parent ? parent.width : implicitWidth
    implicitHeight: stack.implicitHeight + 24
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.045)
        border.width: 1
        border.color: Qt.rgba(KestroveTheme.acidSoft.r, KestroveTheme.acidSoft.g, KestroveTheme.acidSoft.b, 0.14)
    }
    Column {
        id: stack
        x: 12
        y: 12
        width: panel.width - 24
        spacing: 10
        Item {
            width: parent.width
            height: 16
            Row {
                spacing: KestroveTheme.spacingM
                ShellIcon { symbol: "gauge.with.dots.needle.33percent"; size: 12; color: KestroveTheme.text; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Subscription usage"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text { visible: panel.usage.plan.length > 0; text: panel.usage.plan; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.dim }
            }
            Text {
                objectName: "usageLimitBadge"
                anchors.right: parent.right
                visible: panel.usage.limitReached
                text: "LIMIT REACHED"
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Bold
                color: KestroveTheme.red
            }
        }
        Row {
            width: parent.width
            spacing: KestroveTheme.spacingL
            visible: panel.usage.meters.length > 0
            Repeater {
                model: panel.usage.meters
                ProviderUsageMeter {
                    required property usageMeterRow modelData
                    required property int index
                    objectName: "usageMeter_" + index
                    meterData: modelData
                    width: (stack.width - 12 * (panel.usage.meters.length - 1)) / panel.usage.meters.length
                }
            }
        }
        Text {
            objectName: "usageMessage"
            visible: panel.usage.meters.length === 0
            text: panel.usage.message
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme[panel.usage.messageColor || "muted"]
        }
        Row {
            spacing: KestroveTheme.spacingL
            visible: panel.usage.resets.length > 0 || panel.usage.credits.length > 0
            Row {
                spacing: KestroveTheme.spacingXS
                visible: panel.usage.resets.length > 0
                ShellIcon { symbol: "clock"; size: 11; color: KestroveTheme.dim; anchors.verticalCenter: parent.verticalCenter }
                Text { text: panel.usage.resets; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
            }
            Row {
                spacing: KestroveTheme.spacingXS
                visible: panel.usage.credits.length > 0
                ShellIcon { symbol: "arrow.counterclockwise.circle"; size: 11; color: KestroveTheme.dim; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "usageCredits"; text: panel.usage.credits; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
            }
        }
    }
}
