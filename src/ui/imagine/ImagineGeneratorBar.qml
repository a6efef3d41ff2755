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
                    TextArea {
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

                Button {
                    id: stopButton
                    objectName: "imagineStopButton"
                    visible: bar.presenter.showsStop
                    Layout.alignment: Qt.AlignBottom
                    implicitWidth: 31
                    implicitHeight: 31
                    padding: 0
                    Accessible.name: "Stop generation"
                    ToolTip.visible: hovered
                    ToolTip.text: "Stop generation"
                    ToolTip.delay: 600
                    onClicked: bar.presenter.stop()
                    contentItem: Item {
                        ShellIcon {
                            anchors.centerIn: parent
                            symbol: "stop.fill"
                            size: 12
                            color: KestroveTheme.text
                        }
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: stopButton.down ? KestroveTheme.selected : KestroveTheme.panel
                        border.width: 1
                        border.color: KestroveTheme.lineBright
                    }
                }

                Button {
                    id: generateButton
                    objectName: "imagineGenerateButton"
                    visible: !bar.presenter.showsStop
                    enabled: bar.presenter.canGenerate
                    Layout.alignment: Qt.AlignBottom
                    implicitHeight: 31
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 0
                    bottomPadding: 0
                    text: "Generate"
                    onClicked: bar.presenter.generate()
                    contentItem: Row {
                        spacing: 6
                        opacity: generateButton.enabled ? 1 : 0.5
                        ShellIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "wand.and.stars"
                            size: 12
                            color: KestroveTheme.acidInk
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: generateButton.text
                            color: KestroveTheme.acidInk
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                    background: Rectangle {
                        radius: 8
                        color: KestroveTheme.acid
                        opacity: generateButton.enabled ? (generateButton.down ? 0.85 : 1) : 0.45
                    }
                }
            }
        }
    }
}
