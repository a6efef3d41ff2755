import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Controls

// The one icon-only button. Its help text is its tool tip and accessible name; `label`, when
// set, is its text and the help text's default. The variant gives the look of its place:
// "flat" (toolbars, banners, inspector rows: no fill until hovered), "framed" (the
// composer's toolbar: filled and outlined, `side` square), "compact" (a message's actions:
// a 25 by 23 hover chip) and "square" (settings fields: a raised
// 30-point square drawn at 0.72 while pressed). Every look can be adjusted one property at
// a time (`side`, `symbolSize`, `tint`, `fill`, `hoverFill`, `downFill`, `stroke`,
// `cornerRadius`).
AbstractButton {
    id: button
    property string variant: "flat"
    property string symbol
    property string label
    property string help: label
    readonly property bool framed: variant === "framed" || variant === "square"
    property real side: variant === "framed" ? 27 : variant === "square" ? 30 : variant === "compact" ? 25 : 28
    property real symbolSize: variant === "flat" ? 15 : variant === "square" ? 13 : 11
    property color tint: variant === "square" ? KestroveTheme.text : KestroveTheme.muted
    property color fill: variant === "framed" ? KestroveTheme.panel : variant === "square" ? KestroveTheme.panelRaised : "transparent"
    property color hoverFill: framed ? fill : KestroveTheme.panel
    property color downFill: framed ? fill : variant === "compact" ? KestroveTheme.panel : KestroveTheme.selected
    property color stroke: variant === "framed" ? KestroveTheme.line : variant === "square" ? KestroveTheme.lineBright : "transparent"
    property real cornerRadius: variant === "framed" ? 7 : variant === "square" ? 8 : variant === "compact" ? 5 : 6

    text: label
    implicitWidth: side
    implicitHeight: variant === "compact" ? side - 2 : side
    padding: 0
    // A click leaves the keyboard where it was (typing in a field goes on); Tab reaches the
    // button. The composer's buttons always track the pointer.
    focusPolicy: Qt.TabFocus
    Binding on hoverEnabled { when: button.variant === "framed"; value: true }
    // A framed button dims as a whole; the others dim their symbol.
    opacity: variant === "square" ? (down ? 0.72 : 1) * (enabled ? 1 : 0.45) : 1
    Accessible.name: variant === "square" && help.length === 0 ? symbol : help
    // The tool tip is attached the first time the pointer rests on the button, bound as it
    // would be from the start: a window holds dozens of buttons that are never hovered.
    onHoveredChanged: {
        if (!hovered || __tipAttached)
            return
        __tipAttached = true
        ToolTip.delay = 600
        ToolTip.text = Qt.binding(() => button.help)
        ToolTip.visible = Qt.binding(() => button.hovered && button.help.length > 0)
    }
    property bool __tipAttached: false
    contentItem: Item {
        ShellIcon {
            anchors.centerIn: parent
            symbol: button.symbol
            size: button.symbolSize
            color: button.tint
            opacity: button.framed || button.enabled ? 1 : 0.4
        }
    }
    background: Rectangle {
        radius: button.cornerRadius
        color: button.down ? button.downFill : button.hovered ? button.hoverFill : button.fill
        border.width: button.stroke.a > 0 ? 1 : 0
        border.color: button.stroke
        FocusRing { shown: button.visualFocus; cornerRadius: button.cornerRadius }
    }
}
