import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls

// A full-width action with a symbol, a title and a shortcut hint (display text only).
AbstractButton {
    id: action
    focusPolicy: Qt.TabFocus
    property string symbol
    property string shortcut
    implicitHeight: 34
    hoverEnabled: true
    // The tool tip is attached the first time the pointer rests here, bound as it would be
    // from the start.
    onHoveredChanged: {
        if (!hovered || __tipAttached)
            return
        __tipAttached = true
        ToolTip.delay = 600
        ToolTip.text = Qt.binding(() => action.text)
        ToolTip.visible = Qt.binding(() => action.hovered)
    }
    property bool __tipAttached: false
    opacity: enabled ? 1 : 0.4
    background: Rectangle {
        id: face
        radius: 8
        color: action.hovered ? KestroveTheme.panel : "transparent"
        FocusRing { shown: action.visualFocus; cornerRadius: face.radius }
    }
    contentItem: RowLayout {
        spacing: 10
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            ShellIcon { anchors.centerIn: parent; symbol: action.symbol; size: 12; color: KestroveTheme.text }
        }
        Text { text: action.text; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.Medium; color: KestroveTheme.text; Layout.fillWidth: true }
        Text { text: action.shortcut; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
    }
    leftPadding: 10
    rightPadding: 10
}
