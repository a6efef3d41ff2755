pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// What the task produced or touched; a row opens it in the Preview tab.
ScrollView {
    id: tab
    objectName: "artifactsTab"
    required property InspectorState inspector
    contentWidth: availableWidth

    ColumnLayout {
        width: tab.availableWidth - 28
        x: 14
        spacing: 14
        Item { Layout.preferredHeight: 0 }
        RowLayout {
            Layout.fillWidth: true
            ContextHeading { text: "ARTIFACTS" }
            Item { Layout.fillWidth: true }
            Rectangle {
                implicitHeight: 17
                implicitWidth: countText.implicitWidth + 12
                radius: height / 2
                color: KestroveTheme.acidSoft
                Text { id: countText; anchors.centerIn: parent; text: String(tab.inspector.artifactCount); color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontCaption; font.bold: true }
            }
        }
        InspectorEmptyState {
            visible: tab.inspector.artifactCount === 0
            Layout.fillWidth: true
            Layout.preferredHeight: 240
            icon: "shippingbox"
            title: "No artifacts yet"
            detail: "Files created or changed by the agent and Imagine output will collect here."
        }
        Column {
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingS
            Repeater {
                model: tab.inspector.artifactRows
                delegate: AbstractButton {
                    id: row
                    required property string key
                    required property string fileName
                    required property string displayPath
                    required property string symbol
                    required property string sourceLabel
                    objectName: "artifact_" + fileName
                    width: parent.width
                    implicitHeight: 44
                    focusPolicy: Qt.TabFocus
                    onClicked: tab.inspector.showArtifact(key)
                    ContextMenuArea { onRequested: rowMenu.popup() }
                    // From the keyboard the menu opens under the row.
                    Keys.onMenuPressed: rowMenu.popupBelow(row)
                    KestroveMenu {
                        id: rowMenu
                        objectName: "artifactMenu"
                        KestroveMenuItem { text: "Open"; onTriggered: tab.inspector.openArtifact(row.key) }
                        KestroveMenuItem { text: "Reveal in File Manager"; onTriggered: tab.inspector.revealArtifact(row.key) }
                    }
                    background: Rectangle {
                        id: rowBackground
                        radius: 8
                        color: KestroveTheme.panel
                        border.color: KestroveTheme.line
                        FocusRing { shown: row.visualFocus; cornerRadius: rowBackground.radius }
                    }
                    contentItem: RowLayout {
                        spacing: 9
                        Rectangle {
                            Layout.leftMargin: 8
                            width: 28; height: 28; radius: 7
                            color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.08)
                            ShellIcon { anchors.centerIn: parent; symbol: row.symbol; size: 12; color: KestroveTheme.acidSoft }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 3
                            Text { width: parent.width; text: row.fileName; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                            Text { width: parent.width; text: row.displayPath; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                        }
                        Text { text: row.sourceLabel; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium }
                        ShellIcon { Layout.rightMargin: 8; symbol: "chevron.right"; size: 11; color: KestroveTheme.dim }
                    }
                }
            }
        }
        Item { Layout.preferredHeight: 8 }
    }
}
