pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Common
import Kestrove.Controls

// The session provider's allowance: its windows, the reset time, a manual reset behind a
// confirmation, and every routing candidate's state.
Pane {
    id: popover
    objectName: "sessionUsagePopover"
    required property RunControlsBase controls

    implicitWidth: 310
    padding: 16
    background: Rectangle { color: KestroveTheme.panelRaised; radius: 12; border.color: KestroveTheme.line }

    contentItem: ColumnLayout {
        spacing: 13

        RowLayout {
            Layout.fillWidth: true
            spacing: 9
            ShellIcon { visible: popover.controls.providerSymbol.length > 0; symbol: popover.controls.providerSymbol; size: 15; color: KestroveTheme.acid }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text { objectName: "usageTitle"; text: popover.controls.usageTitle; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text {
                    Layout.fillWidth: true
                    objectName: "usageDetail"
                    text: popover.controls.usageDetail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 11
                    color: KestroveTheme.muted
                }
            }
            IconButton {
                variant: "framed"
                objectName: "refreshUsageButton"
                symbol: "arrow.clockwise"
                help: "Refresh usage"
                fill: "transparent"
                stroke: "transparent"
                symbolSize: 13
                onClicked: popover.controls.refreshUsage()
            }
        }

        Text {
            objectName: "noUsageText"
            visible: !popover.controls.hasUsage
            Layout.fillWidth: true
            text: popover.controls.hasUsage ? "" : popover.controls.noUsageText
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: KestroveTheme.muted
        }

        Repeater {
            model: popover.controls.meters
            delegate: ColumnLayout {
                id: meterRow
                required property usageMeter modelData
                Layout.fillWidth: true
                spacing: 5
                RowLayout {
                    Layout.fillWidth: true
                    Text { objectName: "meterTitle"; text: meterRow.modelData.title; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.text; opacity: 0.82 }
                    Item { Layout.fillWidth: true }
                    Text { objectName: "meterLabel"; text: meterRow.modelData.label; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.text; opacity: 0.82 }
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 4
                    radius: 2
                    color: KestroveTheme.panel
                    Rectangle {
                        width: parent.width * meterRow.modelData.value / 100
                        height: parent.height
                        radius: 2
                        color: meterRow.modelData.full ? KestroveTheme.red : KestroveTheme.acid
                    }
                }
            }
        }

        Text {
            objectName: "usageStateLine"
            visible: popover.controls.stateLine.length > 0
            text: popover.controls.stateLine
            font.pixelSize: 11
            color: popover.controls.stateLineIsLimit ? KestroveTheme.red : KestroveTheme.muted
        }

        RowLayout {
            visible: popover.controls.resetsText.length > 0
            spacing: 5
            ShellIcon { symbol: "clock"; size: 11; color: KestroveTheme.muted }
            Text { objectName: "usageResetsText"; text: popover.controls.resetsText; font.pixelSize: 11; color: KestroveTheme.muted }
        }

        Rectangle {
            visible: popover.controls.showsResetRow
            Layout.fillWidth: true
            implicitHeight: KestroveTheme.hairline
            color: KestroveTheme.line
        }
        RowLayout {
            objectName: "resetRow"
            visible: popover.controls.showsResetRow
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 2
                Text { visible: popover.controls.resetHeading.length > 0; text: popover.controls.resetHeading; font.pixelSize: 11; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text { objectName: "creditLine"; text: popover.controls.creditLine; font.pixelSize: 11; font.weight: popover.controls.resetHeading.length > 0 ? Font.Normal : Font.Medium; color: popover.controls.resetHeading.length > 0 ? KestroveTheme.muted : KestroveTheme.text }
            }
            Item { Layout.fillWidth: true }
            KestroveButton {
                objectName: "resetUsageButton"
                text: popover.controls.resetTitle
                enabled: popover.controls.resetEnabled
                prominent: true
                compact: true
                onClicked: popover.controls.confirmReset = true
            }
        }

        Rectangle { visible: popover.controls.showsCandidates; Layout.fillWidth: true; implicitHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        Text {
            visible: popover.controls.showsCandidates
            text: "ALL PROVIDERS"
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.family: "monospace"
            color: KestroveTheme.dim
        }
        Repeater {
            model: popover.controls.showsCandidates ? popover.controls.candidateRows : []
            delegate: RowLayout {
                id: candidateRow
                required property routingCandidateRow modelData
                Layout.fillWidth: true
                spacing: 7
                Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: candidateRow.modelData.exhausted ? KestroveTheme.red
                         : candidateRow.modelData.available ? KestroveTheme.acidSoft : KestroveTheme.dim
                }
                Text { text: candidateRow.modelData.label; font.pixelSize: 11; font.weight: Font.DemiBold; color: KestroveTheme.muted }
                Item { Layout.fillWidth: true }
                Text {
                    text: candidateRow.modelData.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    Layout.maximumWidth: 190
                    font.pixelSize: 11
                    color: KestroveTheme.dim
                }
            }
        }
    }
}
