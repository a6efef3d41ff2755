pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// The runs that deserve a look: one row each, with its live status line.
ColumnLayout {
    id: inbox
    objectName: "activityInbox"
    required property SidebarPresenterBase presenter
    spacing: 5

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 7
        Layout.rightMargin: 7
        spacing: KestroveTheme.spacingS
        SidebarSectionHeader { symbol: "bolt.fill"; title: "Activity" }
        Item { Layout.fillWidth: true }
        Rectangle {
            implicitWidth: Math.max(15, countText.implicitWidth + 10)
            implicitHeight: 15
            radius: 7.5
            color: KestroveTheme.panel
            Text { id: countText; anchors.centerIn: parent; text: inbox.presenter.activities.count; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; color: KestroveTheme.muted }
        }
    }
    // Every row is built once `allRowsBuilt` holds; until then only the first `firstRows`
    // are (by default enough for the tallest window; the navigator counts its own), and one
    // spacer holds the others' place at the row's height. A restart can leave hundreds of
    // interrupted runs here, and building them all would hold up the window's first frame
    // for rows below its edge.
    property bool allRowsBuilt: true
    property int firstRows: 48

    FirstRowsModel {
        id: firstActivities
        sourceModel: inbox.presenter.activities
        limit: inbox.allRowsBuilt ? -1 : inbox.firstRows
    }
    Repeater {
        model: firstActivities
        delegate: Item {
            id: activitySlot
            required property string runId
            required property string threadTitle
            required property string detail
            required property bool quiet
            required property string symbol
            Layout.fillWidth: true
            implicitHeight: 42
            AbstractButton {
                id: activityRow
                objectName: "activityRow"
                focusPolicy: Qt.TabFocus
                anchors.fill: parent
                leftPadding: 9
                rightPadding: 9
                onClicked: inbox.presenter.selectActivity(activitySlot.runId)
                // The row's background and content are plain children placed where the
                // control would put its `background` and `contentItem` (behind it, then
                // inside its padding): the control builds those two apart, as deferred
                // properties, which costs each of the first screenful's rows more than
                // building the same items with the row.
                Rectangle { z: -1; anchors.fill: parent; radius: 8; color: KestroveTheme.panel; opacity: 0.72 }
                FocusRing { z: -1; shown: activityRow.visualFocus; anchors.margins: 2; cornerRadius: 6 }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: activityRow.leftPadding
                    anchors.rightMargin: activityRow.rightPadding
                    spacing: KestroveTheme.spacingM
                    Item {
                        Layout.preferredWidth: 13
                        Layout.preferredHeight: 13
                        // Built only for a run still going: the inbox can list hundreds of runs
                        // a restart interrupted, and a spinner costs a canvas and an animation
                        // each. (A repeater of at most one, not a Loader, as in the transcript's
                        // rows; left without a model it makes no delegate model either.)
                        Repeater {
                            model: activitySlot.symbol === "spinner" ? 1 : undefined
                            delegate: KestroveSpinner { variant: "dot"; anchors.centerIn: parent }
                        }
                        ShellIcon {
                            anchors.centerIn: parent
                            visible: activitySlot.symbol !== "spinner"
                            size: 11
                            symbol: activitySlot.symbol === "approval" ? "exclamationmark.circle.fill"
                                  : activitySlot.symbol === "completed" ? "checkmark.circle.fill"
                                  : activitySlot.symbol === "cancelled" ? "stop.circle" : "exclamationmark.triangle.fill"
                            color: activitySlot.symbol === "approval" ? KestroveTheme.warning
                                 : activitySlot.symbol === "completed" ? KestroveTheme.acid
                                 : activitySlot.symbol === "cancelled" ? KestroveTheme.dim : KestroveTheme.red
                        }
                    }
                    ColumnLayout {
                        spacing: KestroveTheme.spacingXXS
                        Layout.fillWidth: true
                        Text { Layout.fillWidth: true; text: activitySlot.threadTitle; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.text }
                        Row {
                            spacing: 0
                            Text { text: activitySlot.detail; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
                            Text { visible: activitySlot.quiet; text: " \u00b7 quiet"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.warning }
                        }
                    }
                    ShellIcon { symbol: "chevron.right"; size: 11; color: KestroveTheme.dim }
                }
            }
        }
    }
    Item {
        objectName: "activitiesToCome"
        visible: firstActivities.hiddenRows > 0
        Layout.fillWidth: true
        implicitHeight: firstActivities.hiddenRows * (42 + inbox.spacing) - inbox.spacing
    }
}
