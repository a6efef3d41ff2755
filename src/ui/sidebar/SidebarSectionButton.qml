import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls

// One entry of the section switch.
AbstractButton {
    id: button
    focusPolicy: Qt.TabFocus
    property string symbol
    property bool selected: false
    implicitHeight: 34
    leftPadding: 10
    rightPadding: 10
    // The tool tip is attached the first time the pointer rests here, bound as it would be
    // from the start.
    onHoveredChanged: {
        if (!hovered || __tipAttached)
            return
        __tipAttached = true
        ToolTip.delay = 600
        ToolTip.text = Qt.binding(() => button.text)
        ToolTip.visible = Qt.binding(() => button.hovered)
    }
    property bool __tipAttached: false
    hoverEnabled: true
    background: Rectangle {
        id: face
        radius: 7
        color: button.selected ? KestroveTheme.selected : "transparent"
        FocusRing { shown: button.visualFocus; cornerRadius: face.radius }
    }
    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            ShellIcon { anchors.centerIn: parent; symbol: button.symbol; size: 12; color: button.selected ? KestroveTheme.text : KestroveTheme.muted }
        }
        Text {
            text: button.text
            font.pixelSize: KestroveTheme.fontBody
            font.weight: button.selected ? Font.DemiBold : Font.Medium
            color: button.selected ? KestroveTheme.text : KestroveTheme.muted
            Layout.fillWidth: true
        }
    }
}
