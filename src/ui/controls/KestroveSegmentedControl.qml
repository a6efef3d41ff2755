pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// The one segmented choice: one segment per entry of `model` (each with `value`, `label`
// and `symbol`), the entry whose value is `currentValue` in the accent colour. A click
// emits `activated(value)`; the owner stores it. Segment `i` is named
// `segmentObjectName + value`.
Rectangle {
    id: control
    property var model: []
    property string currentValue
    property string segmentObjectName: "segment_"
    signal activated(string value)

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
            model: RowFields.count(control.model)
            AbstractButton {
                id: segment
                required property int index
                readonly property string value: RowFields.text(control.model, segment.index, "value")
                readonly property string label: RowFields.text(control.model, segment.index, "label")
                readonly property string symbol: RowFields.text(control.model, segment.index, "symbol")
                readonly property bool chosen: control.currentValue === segment.value
                objectName: control.segmentObjectName + segment.value
                Layout.fillWidth: true
                Layout.fillHeight: true
                padding: 0
                hoverEnabled: true
                focusPolicy: Qt.TabFocus
                text: segment.label
                Accessible.name: segment.label
                onClicked: control.activated(segment.value)
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 5
                        ShellIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: segment.symbol
                            size: 12
                            color: segment.chosen ? KestroveTheme.acidInk : KestroveTheme.muted
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.label
                            color: segment.chosen ? KestroveTheme.acidInk : KestroveTheme.muted
                            font.pixelSize: KestroveTheme.fontCaption
                            font.weight: Font.Medium
                        }
                    }
                }
                background: Rectangle {
                    id: face
                    radius: 5
                    color: segment.chosen ? KestroveTheme.acid
                         : segment.hovered ? KestroveTheme.panel : "transparent"
                    FocusRing { shown: segment.visualFocus; cornerRadius: face.radius }
                }
            }
        }
    }
}
