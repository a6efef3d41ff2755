pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector
import Kestrove.Transcript

// One file of the task, previewed as the desktop's quick look would: pages rendered offline,
// PDF pages, images decoded at display size, video, Markdown as the transcript draws it and
// other text as plain text; anything else gets Open and Reveal only. Nothing is fetched.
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
                source: visible ? tab.inspector.previewUrl : ""
            }
            // The engine, Qt PDF and Qt Multimedia load only when a file of theirs is shown.
            Loader {
                id: webLoader
                objectName: "webPreviewLoader"
                anchors.fill: parent
                anchors.margins: 1
                active: tab.inspector.previewKind === "html" && tab.inspector.webPreviewFailure.length === 0
                source: "HtmlPreviewHost.qml"
                onStatusChanged: if (status === Loader.Error) tab.inspector.webPreviewFailed(0, "")
            }
            Binding { target: webLoader.item; property: "file"; value: tab.inspector.previewUrl; when: webLoader.status === Loader.Ready }
            Connections {
                target: webLoader.item
                ignoreUnknownSignals: true
                function onFailed(cause: int, detail: string) { tab.inspector.webPreviewFailed(cause, detail) }
                function onBlocked(count: int) { tab.inspector.webPreviewBlocked(count) }
            }
            // By address, not by type, so their imports are read only when they load.
            Loader {
                id: pdfLoader
                objectName: "pdfPreviewLoader"
                anchors.fill: parent
                anchors.margins: 1
                active: tab.inspector.previewKind === "pdf"
                source: "PdfPreview.qml"
            }
            Binding { target: pdfLoader.item; property: "source"; value: tab.inspector.previewUrl; when: pdfLoader.status === Loader.Ready }
            Loader {
                id: videoLoader
                objectName: "videoPreviewLoader"
                anchors.fill: parent
                anchors.margins: 1
                active: tab.inspector.previewKind === "video"
                source: "VideoPreview.qml"
            }
            Binding { target: videoLoader.item; property: "source"; value: tab.inspector.previewUrl; when: videoLoader.status === Loader.Ready }
            ScrollView {
                objectName: "previewMarkdown"
                visible: tab.inspector.previewKind === "markdown"
                anchors.fill: parent
                anchors.margins: 1
                contentWidth: availableWidth
                ResponseDocumentView {
                    x: 14
                    y: 12
                    width: parent.width - 28
                    blocks: tab.inspector.previewBlocks
                }
            }
            ColumnLayout {
                visible: tab.inspector.previewKind === "text"
                    || (tab.inspector.previewKind === "html" && tab.inspector.webPreviewFailure.length > 0)
                anchors.fill: parent
                anchors.margins: 1
                spacing: 0
                Text {
                    objectName: "webPreviewFailure"
                    visible: tab.inspector.previewKind === "html"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    text: tab.inspector.webPreviewFailure
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: KestroveTheme.dim
                    font.pixelSize: KestroveTheme.fontCaption
                }
                ScrollView {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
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
            }
            Text {
                objectName: "webPreviewBlocked"
                readonly property string note: tab.inspector.webPreviewBlockedText
                visible: webLoader.active && note.length > 0
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                padding: 6
                text: note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: KestroveTheme.muted
                font.pixelSize: KestroveTheme.fontCaption
                Rectangle { anchors.fill: parent; z: -1; color: KestroveTheme.panel; opacity: 0.92 }
            }
            InspectorEmptyState {
                visible: tab.inspector.previewKind === "none"
                anchors.fill: parent
                icon: "doc"
                title: "No preview"
                detail: "kestrove previews pages, PDFs, images, video and text. Open or reveal this file instead."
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
