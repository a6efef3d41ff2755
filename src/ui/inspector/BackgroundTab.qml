pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// The work around the task: the running turn, the queue, the plan and recent tool calls.
ScrollView {
    id: tab
    objectName: "backgroundTab"
    required property InspectorState inspector
    contentWidth: availableWidth

    ColumnLayout {
        width: tab.availableWidth - 28
        x: 14
        spacing: 15
        Item { Layout.preferredHeight: 0 }
        RowLayout {
            Layout.fillWidth: true
            ContextHeading { text: "BACKGROUND TASKS" }
            Item { Layout.fillWidth: true }
            BareButton {
                objectName: "stopButton"
                // Kept in the row and only hidden, so the row never lays out again for it.
                enabled: tab.inspector.working
                opacity: tab.inspector.working ? 1 : 0
                onClicked: tab.inspector.stop()
                implicitWidth: stopText.implicitWidth
                implicitHeight: stopText.implicitHeight
                contentItem: Text { id: stopText; text: "Stop"; color: KestroveTheme.warning; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingS
            ContextMetric { value: tab.inspector.working ? "1" : "0"; label: "Active" }
            ContextMetric { value: String(tab.inspector.queuedCount); label: "Queued" }
            ContextMetric { value: String(tab.inspector.doneCount); label: "Done" }
        }
        Rectangle {
            visible: tab.inspector.working
            Layout.fillWidth: true
            implicitHeight: runningRow.implicitHeight + 22
            radius: 9
            color: KestroveTheme.panel
            border.color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.22)
            RowLayout {
                id: runningRow
                x: 11; y: 11
                width: parent.width - 22
                spacing: 9
                Rectangle {
                    width: 8; height: 8; radius: 4
                    color: KestroveTheme.acid
                    SequentialAnimation on opacity {
                        running: tab.inspector.working
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.3; duration: 600 }
                        NumberAnimation { to: 1; duration: 600 }
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: KestroveTheme.spacingXXS
                    Text { text: tab.inspector.workingTitle; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    Text { width: parent.width; text: tab.inspector.workingDetail; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                }
            }
        }
        ContextHeading { text: "QUEUE"; visible: tab.inspector.queueRows.count > 0 }
        Column {
            visible: tab.inspector.queueRows.count > 0
            Layout.fillWidth: true
            spacing: 5
            Repeater {
                model: tab.inspector.queueRows
                delegate: Rectangle {
                    id: queued
                    required property string key
                    required property int position
                    required property string summary
                    width: parent.width
                    implicitHeight: 34
                    radius: 7
                    color: KestroveTheme.panel
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 7
                        Rectangle {
                            width: 18; height: 18; radius: 5
                            color: KestroveTheme.acidSoft
                            Text { anchors.centerIn: parent; text: String(queued.position); color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; font.family: "monospace" }
                        }
                        Text { Layout.fillWidth: true; text: queued.summary; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                        IconButton { symbol: "xmark"; help: "Remove from queue"; implicitWidth: 20; implicitHeight: 20; onClicked: tab.inspector.removeQueuedPrompt(queued.key) }
                    }
                }
            }
        }
        ContextHeading { text: "PLAN"; visible: tab.inspector.planRows.count > 0 }
        Column {
            visible: tab.inspector.planRows.count > 0
            Layout.fillWidth: true
            spacing: 7
            Repeater {
                model: tab.inspector.planRows
                delegate: Row {
                    id: planRow
                    required property string content
                    required property bool done
                    width: parent.width
                    spacing: KestroveTheme.spacingM
                    Item {
                        width: 11; height: 14
                        ShellIcon { visible: planRow.done; anchors.centerIn: parent; symbol: "checkmark.circle.fill"; size: 11; color: KestroveTheme.acid }
                        Rectangle { visible: !planRow.done; anchors.centerIn: parent; width: 9; height: 9; radius: 4.5; color: "transparent"; border.color: KestroveTheme.warning; border.width: 1.2 }
                    }
                    Text { width: parent.width - 20; text: planRow.content; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 3; elide: Text.ElideRight; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                }
            }
        }
        ContextHeading { text: "ACTIVITY"; visible: tab.inspector.activityRows.count > 0 }
        Column {
            visible: tab.inspector.activityRows.count > 0
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingS
            Repeater {
                model: tab.inspector.activityRows
                delegate: InspectorToolCard {
                    id: activityCard
                    // The rows' roles are the card's own properties.
                    required title
                    required summary
                    required icon
                    required tint
                    required word
                    required count
                    required detail
                    width: parent.width
                }
            }
        }
        InspectorEmptyState {
            visible: tab.inspector.backgroundEmpty
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            icon: "clock"
            title: "No background work"
            detail: "Active agent work, queued prompts, plans, and tool activity will appear here."
        }
        Item { Layout.preferredHeight: 8 }
    }
}
