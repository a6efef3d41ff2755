pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Common
import Kestrove.Controls

// How the selected conversation runs: routing, model and effort menus, the routing
// preview, and the entry into the usage popover. The presenter owns `showUsage`.
Pane {
    id: popover
    objectName: "runWithPopover"
    required property RunControlsBase controls
    property bool showUsage: false
    signal toggleUsage()

    implicitWidth: 330
    padding: 15
    background: Rectangle { color: KestroveTheme.panelRaised; radius: 12; border.color: KestroveTheme.line }

    contentItem: ColumnLayout {
        spacing: 12

        ColumnLayout {
            spacing: 3
            Text { text: "Run with"; font.pixelSize: 14; font.weight: Font.DemiBold; color: KestroveTheme.text }
            Text {
                Layout.fillWidth: true
                objectName: "runWithSubtitle"
                text: popover.controls.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: KestroveTheme.muted
            }
        }

        RunWithSelectionRow {
            id: routingRow
            objectName: "routingRow"
            Layout.fillWidth: true
            title: "Provider"
            value: popover.controls.routingTitle
            symbol: popover.controls.routeSymbol
            enabled: popover.controls.menusEnabled
            onClicked: routingMenu.popup(routingRow, 0, routingRow.height)
            KestroveMenu { id: routingMenu; objectName: "routingMenu" }
            KestroveMenuEntries { menu: routingMenu; key: "id"; entries: popover.controls.routingRows; onChosen: (id) => popover.controls.chooseRouting(id) }
        }
        RunWithSelectionRow {
            id: modelRow
            objectName: "modelRow"
            Layout.fillWidth: true
            title: "Model"
            value: popover.controls.modelLabel
            symbol: "cpu"
            enabled: popover.controls.menusEnabled
            onClicked: modelMenu.popup(modelRow, 0, modelRow.height)
            KestroveMenu { id: modelMenu; objectName: "modelMenu" }
            KestroveMenuEntries { menu: modelMenu; key: "id"; entries: popover.controls.modelRows; onChosen: (id) => popover.controls.chooseModel(id) }
        }
        RunWithSelectionRow {
            id: effortRow
            objectName: "effortRow"
            Layout.fillWidth: true
            title: "Reasoning"
            value: popover.controls.effortLabel
            symbol: "brain.head.profile"
            enabled: popover.controls.effortEnabled
            onClicked: effortMenu.popup(effortRow, 0, effortRow.height)
            KestroveMenu { id: effortMenu; objectName: "effortMenu" }
            KestroveMenuEntries { menu: effortMenu; key: "id"; entries: popover.controls.effortRows; onChosen: (id) => popover.controls.chooseEffort(id) }
        }

        ColumnLayout {
            objectName: "routingPreview"
            visible: popover.controls.showsPreview
            spacing: 6
            Layout.fillWidth: true
            RowLayout {
                spacing: 6
                Rectangle {
                    implicitWidth: 6
                    implicitHeight: 6
                    radius: 3
                    color: popover.controls.previewHasProvider ? KestroveTheme.acidSoft : KestroveTheme.warning
                }
                Text {
                    objectName: "previewTitle"
                    text: popover.controls.previewTitle
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: KestroveTheme.text
                }
            }
            Text {
                Layout.fillWidth: true
                text: popover.controls.previewReason
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: KestroveTheme.dim
            }
            Repeater {
                model: popover.controls.previewRows
                delegate: RowLayout {
                    id: previewRow
                    required property routingCandidateRow modelData
                    Layout.fillWidth: true
                    spacing: 6
                    ShellIcon {
                        symbol: previewRow.modelData.ready ? "checkmark.circle.fill" : "circle.slash"
                        size: 11
                        color: previewRow.modelData.ready ? KestroveTheme.acidSoft : KestroveTheme.dim
                    }
                    Text { text: previewRow.modelData.label; font.pixelSize: 11; color: KestroveTheme.muted }
                    Item { Layout.fillWidth: true }
                    Text {
                        text: previewRow.modelData.detail
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        Layout.maximumWidth: 200
                        font.pixelSize: 11
                        color: KestroveTheme.dim
                    }
                }
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        BareButton {
            id: usageRow
            objectName: "usageRow"
            Layout.fillWidth: true
            ringRadius: 6
            onClicked: popover.toggleUsage()
            contentItem: RowLayout {
                spacing: 9
                ShellIcon { symbol: "chart.bar.xaxis"; size: 13; color: KestroveTheme.acidSoft }
                ColumnLayout {
                    spacing: 2
                    Text { text: "Usage and resets"; font.pixelSize: 11; font.weight: Font.DemiBold; color: KestroveTheme.text }
                    Text {
                        objectName: "usageRowLabel"
                        text: popover.controls.usageLabel
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: KestroveTheme.muted
                    }
                }
                Item { Layout.fillWidth: true }
                ShellIcon { symbol: "chevron.right"; size: 11; color: KestroveTheme.dim }
            }
            KestrovePopover {
                id: usagePopup
                objectName: "usagePopup"
                // Beside this popover, 8 points off, on the side the window has room for:
                // the toolbar pill's popover stands at the window's right edge. Placed as it
                // opens, once this popover has found its own place.
                onAboutToShow: {
                    const right = usageRow.mapFromItem(popover, popover.width, 0).x + 8;
                    const window = usageRow.Window.window;
                    const end = usageRow.mapToItem(null, right + implicitWidth, 0).x;
                    x = !window || end <= window.width - margins
                        ? right
                        : usageRow.mapFromItem(popover, 0, 0).x - implicitWidth - 8;
                }
                y: usageRow.height - implicitHeight
                visible: popover.showUsage
                onOpened: popover.controls.usageOpened()
                onClosed: if (popover.showUsage) popover.toggleUsage()
                contentItem: SessionUsagePopover { controls: popover.controls }
            }
        }
    }
}
