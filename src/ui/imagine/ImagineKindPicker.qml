import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Imagine

// "Format": image or video, as two segments; the chosen one in the accent colour.
Rectangle {
    id: picker
    objectName: "imagineKindPicker"
    required property ImagineSectionPresenter presenter
    Accessible.name: "Format"
    implicitHeight: 26
    radius: 7
    color: KestroveTheme.workspace
    border.width: 1
    border.color: KestroveTheme.line

    RowLayout {
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
        Repeater {
            model: picker.presenter.kinds
            Button {
                id: segment
                required property var modelData
                readonly property bool chosen: picker.presenter.kind === modelData.value
                objectName: "imagineKind_" + modelData.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 0
                Accessible.name: modelData.label
                onClicked: picker.presenter.kind = modelData.value
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 5
                        ShellIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: segment.modelData.symbol
                            size: 12
                            color: segment.chosen ? KestroveTheme.acidInk : KestroveTheme.muted
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.modelData.label
                            color: segment.chosen ? KestroveTheme.acidInk : KestroveTheme.muted
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }
                }
                background: Rectangle {
                    radius: 5
                    color: segment.chosen ? KestroveTheme.acid
                         : segment.hovered ? KestroveTheme.panel : "transparent"
                }
            }
        }
    }
}
