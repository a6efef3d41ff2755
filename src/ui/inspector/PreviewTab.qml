pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// One file of the task, previewed by our own means: images decoded at display size, text
// and HTML source as plain text; anything else gets Open and Reveal only. Nothing is run
// or fetched.
Item {
    id: tab
    objectName: "previewTab"
    required property InspectorState inspector
    readonly property bool shown: inspector.previewPath.length > 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12; Layout.rightMargin: 12; Layout.topMargin: 10; Layout.bottomMargin: 10
            spacing: KestroveTheme.spacingM
            ContextHeading { text: "PREVIEW" }
            Item { Layout.fillWidth: true }
            IconButton { objectName: "choosePreview"; symbol: "plus"; help: "Choose a file to preview"; implicitWidth: 24; implicitHeight: 24; onClicked: tab.inspector.choosePreviewFile() }
        }
        InspectorEmptyState {
            visible: !tab.shown
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "eye.slash"
            title: "Nothing to preview yet"
            detail: "Choose a project file, or create an artifact and it will appear here."
            actionTitle: "Choose File"
            hasAction: true
            onAction: tab.inspector.choosePreviewFile()
        }
        BareButton {
            id: chooser
            visible: tab.shown
            Layout.fillWidth: true
            Layout.leftMargin: 12; Layout.rightMargin: 12; Layout.bottomMargin: 9
            implicitHeight: 34
            onClicked: chooserMenu.popup(chooser, 0, chooser.height)
            ringRadius: 6
            contentItem: RowLayout {
                spacing: 7
                ShellIcon { symbol: tab.inspector.previewIcon; color: KestroveTheme.acidSoft }
                Column {
                    Layout.fillWidth: true
                    spacing: KestroveTheme.spacingXXS
                    Text { objectName: "previewFileName"; width: parent.width; text: tab.inspector.previewFileName; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    Text { width: parent.width; text: tab.inspector.previewDisplayPath; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                }
                ShellIcon { symbol: "chevron.down"; size: 11; color: KestroveTheme.dim }
            }
            KestroveMenu {
                id: chooserMenu
                Repeater {
                    model: tab.inspector.previewRows
                    delegate: KestroveMenuItem {
                        required property string key
                        required property string displayPath
                        text: displayPath
                        onTriggered: tab.inspector.selectPreview(key)
                    }
                }
            }
        }
        Rectangle {
            visible: tab.shown
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: KestroveTheme.workspace
            border.color: KestroveTheme.line
            clip: true
            Image {
                objectName: "previewImage"
                visible: tab.inspector.previewKind === "image"
                anchors.fill: parent
                anchors.margins: 10
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                // Decoded at the size it is shown, never at the file's full size.
                sourceSize.width: Math.max(1, width)
                sourceSize.height: Math.max(1, height)
                source: visible ? "file://" + tab.inspector.previewPath : ""
            }
            ScrollView {
                visible: tab.inspector.previewKind === "text" || tab.inspector.previewKind === "html"
                anchors.fill: parent
                anchors.margins: 1
                KestroveTextArea {
                    objectName: "previewText"
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    text: tab.inspector.previewText
                    color: KestroveTheme.muted
                    font.pixelSize: KestroveTheme.fontCaption
                    font.family: "monospace"
                    background: null
                }
            }
            InspectorEmptyState {
                visible: tab.inspector.previewKind === "none"
                anchors.fill: parent
                icon: "doc"
                title: "No preview"
                detail: "kestrove previews images and text. Open or reveal this file instead."
            }
            BusyIndicator { anchors.centerIn: parent; running: tab.inspector.previewKind === "loading"; visible: running }
        }
        RowLayout {
            visible: tab.shown
            Layout.fillWidth: true
            Layout.margins: 10
            spacing: 7
            KestroveButton { objectName: "previewOpen"; variant: "inline"; Layout.fillWidth: true; Layout.preferredWidth: 1; text: "Open"; symbol: "arrow.up.forward.app"; prominent: true; onClicked: tab.inspector.openPreview() }
            KestroveButton { objectName: "previewReveal"; variant: "inline"; Layout.fillWidth: true; Layout.preferredWidth: 1; text: "Reveal"; symbol: "folder"; onClicked: tab.inspector.revealPreview() }
        }
    }
}
