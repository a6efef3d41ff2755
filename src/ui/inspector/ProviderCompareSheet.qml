pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// Runs the same next prompt with two providers, each in a fork of its own. Made anew for
// every presentation (it opens as soon as it is made, and closing it ends the presentation):
// an empty prompt and the pair Codex / Claude.
KestroveDialog {
    id: sheet
    objectName: "compareSheet"
    required property InspectorState inspector
    parent: Overlay.overlay
    Component.onCompleted: open()
    onClosed: sheet.inspector.showCompare = false
    property string first: "codex"
    property string second: "claude"
    readonly property var providers: ["grok", "codex", "kimi", "glm", "claude", "local", "tasklet"]
    width: 560
    padding: 24
    topPadding: 24
    bottomPadding: 24
    closePolicy: Popup.CloseOnEscape
    // The providers are already chosen; the prompt is what is left to write.
    initialFocus: prompt

    component ProviderPicker: ColumnLayout {
        id: picker
        property string title
        property string selection
        signal picked(string provider)
        Layout.fillWidth: true
        spacing: 7
        Text { text: picker.title; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace" }
        KestroveComboBox {
            objectName: "picker_" + picker.title
            Layout.fillWidth: true
            font.pixelSize: KestroveTheme.fontCaption
            model: sheet.providers.map(p => ({ value: p, text: sheet.inspector.providerOption(p) }))
            textRole: "text"
            valueRole: "value"
            currentIndex: sheet.providers.indexOf(picker.selection)
            onActivated: picker.picked(currentValue)
        }
    }

    contentItem: ColumnLayout {
        spacing: 18
        ColumnLayout {
            spacing: 5
            Text { text: "Branch & compare"; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontTitleLarge; font.weight: Font.DemiBold }
            Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Fork this conversation, run the same next step with two providers, and compare their answers and working trees independently."; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
        }
        RowLayout {
            spacing: KestroveTheme.spacingL
            ProviderPicker { title: "FIRST PROVIDER"; selection: sheet.first; onPicked: (p) => sheet.first = p }
            ShellIcon { Layout.alignment: Qt.AlignBottom; Layout.bottomMargin: 8; symbol: "arrow.left.arrow.right"; color: KestroveTheme.dim }
            ProviderPicker { title: "SECOND PROVIDER"; selection: sheet.second; onPicked: (p) => sheet.second = p }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.minimumHeight: 140
            radius: 10
            color: KestroveTheme.workspace
            border.color: KestroveTheme.line
            KestroveTextArea {
                id: prompt
                objectName: "comparePrompt"
                anchors.fill: parent
                anchors.margins: 10
                padding: 0
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                color: KestroveTheme.text
                font.pixelSize: KestroveTheme.fontBody
                background: null
            }
        }
        RowLayout {
            Layout.fillWidth: true
            ShellIcon { symbol: "gauge.with.dots.needle.33percent"; size: 11; color: KestroveTheme.dim }
            Text { text: "Two subscription allowances may be used"; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
            Item { Layout.fillWidth: true }
            KestroveButton { objectName: "compareCancel"; text: "Cancel"; compact: true; onClicked: sheet.close() }
            KestroveButton {
                objectName: "runComparison"
                text: "Run comparison"
                prominent: true
                compact: true
                enabled: sheet.inspector.comparisonEnabled(prompt.text, sheet.first, sheet.second)
                onClicked: {
                    sheet.inspector.runComparison(prompt.text, sheet.first, sheet.second)
                    sheet.close()
                }
            }
        }
    }
}
