pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Transcript

// The agent's plan above the composer: "Plan · done/total", opened to one row per step.
Rectangle {
    id: strip
    objectName: "planStrip"
    property var entries: []
    property string header
    implicitHeight: column.implicitHeight + 20
    radius: 9
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    Column {
        id: column
        x: 10
        y: 10
        width: parent.width - 20
        spacing: KestroveTheme.spacingM
        DisclosureHeader {
            id: disclosure
            objectName: "planHeader"
            width: parent.width
            ShellIcon { symbol: "checklist"; size: 11; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "planHeaderText"; text: strip.header; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
        }
        Column {
            visible: disclosure.expanded
            width: parent.width
            spacing: 7
            Repeater {
                model: disclosure.expanded ? strip.entries : []
                delegate: Row {
                    id: planRow
                    required property planStep modelData
                    objectName: "planRow"
                    spacing: KestroveTheme.spacingM
                    Item {
                        width: 11
                        height: 11
                        anchors.verticalCenter: parent.verticalCenter
                        ShellIcon { visible: planRow.modelData.icon !== "circle"; symbol: planRow.modelData.icon; size: 11; color: KestroveTheme[planRow.modelData.color] }
                        // The empty circle of a step not started.
                        Rectangle { visible: planRow.modelData.icon === "circle"; anchors.fill: parent; anchors.margins: 1; radius: width / 2; color: "transparent"; border.color: KestroveTheme[planRow.modelData.color] }
                    }
                    Text { text: planRow.modelData.content; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted }
                }
            }
        }
    }
}
