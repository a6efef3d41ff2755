pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Imagine

// The generator: the format picker above the prompt field and Generate, or Stop while a
// generation works. Return in the field generates.
Item {
    id: bar
    objectName: "imagineGeneratorBar"
    required property ImagineSectionPresenter presenter
    implicitHeight: frame.implicitHeight
    // The section is made each time it shows: its prompt takes the keys, as the composer does.
    Component.onCompleted: field.forceActiveFocus()
    Connections {
        target: bar.presenter
        function onFocusRequested() { field.forceActiveFocus() }
    }

    // The shadow: black at 24 %, softened over 20 points, 8 points down.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            anchors.fill: frame
            anchors.topMargin: 8 - index * 4
            anchors.bottomMargin: -8 - index * 4
            anchors.leftMargin: -index * 4
            anchors.rightMargin: -index * 4
            radius: 12 + index * 4
            color: "black"
            opacity: 0.24 / 4
        }
    }

    Rectangle {
        id: frame
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: column.implicitHeight + 22
        radius: 12
        color: KestroveTheme.panelRaised
        border.width: 1
        border.color: KestroveTheme.lineBright

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 11
            spacing: 10

            ImagineKindPicker {
                presenter: bar.presenter
                Layout.preferredWidth: 240
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                ScrollView {
                    id: fieldScroll
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    // One to four lines, then it scrolls.
                    Layout.preferredHeight: Math.min(field.implicitHeight,
                        4 * fieldMetrics.lineSpacing + field.topPadding + field.bottomPadding)
                    FontMetrics { id: fieldMetrics; font: field.font }
                    KestroveTextArea {
                        id: field
                        objectName: "imaginePromptField"
                        text: bar.presenter.prompt
                        onTextChanged: bar.presenter.prompt = text
                        placeholderText: "Describe what you want Grok to create…"
                        placeholderTextColor: KestroveTheme.dim
                        color: KestroveTheme.text
                        selectionColor: KestroveTheme.selected
                        font.pixelSize: 13
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        leftPadding: 4
                        rightPadding: 4
                        topPadding: 6
                        bottomPadding: 6
                        background: null
                        Keys.onReturnPressed: (event) => { event.accepted = bar.presenter.handleReturn(field.inputMethodComposing) }
                        Keys.onEnterPressed: (event) => { event.accepted = bar.presenter.handleReturn(field.inputMethodComposing) }
                    }
                }

                IconButton {
                    id: stopButton
                    objectName: "imagineStopButton"
                    visible: bar.presenter.showsStop
                    Layout.alignment: Qt.AlignBottom
                    side: 31
                    symbol: "stop.fill"
                    symbolSize: 12
                    tint: KestroveTheme.text
                    fill: KestroveTheme.panel
                    stroke: KestroveTheme.lineBright
                    cornerRadius: side / 2
                    help: "Stop generation"
                    onClicked: bar.presenter.stop()
                }

                KestroveButton {
                    id: generateButton
                    objectName: "imagineGenerateButton"
                    visible: !bar.presenter.showsStop
                    enabled: bar.presenter.canGenerate
                    Layout.alignment: Qt.AlignBottom
                    implicitHeight: 31
                    prominent: true
                    symbol: "wand.and.stars"
                    text: "Generate"
                    onClicked: bar.presenter.generate()
                }
            }
        }
    }
}
