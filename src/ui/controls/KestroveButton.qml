pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The one text button, with an optional symbol before its text: plain, `prominent`
// (accent fill) or `destructive` (red text and outline, for the choice that removes or
// stops something). The button draws every form itself, so no style palette shows through. The regular button (settings) is 34 high, or 28 when `compact`, and is
// drawn at 0.72 while pressed; the "inline" variant (small actions inside a panel, as in
// the inspector) is 26 high, outlined in the panel's line colour, and darkens its fill
// while pressed. The "link" variant is its text alone in `linkColor` (a panel's small
// actions: Paste, Clear, Run next), as large as its text and paddings. While `busy` a
// spinner stands in for the symbol.
Button {
    id: button
    // A click leaves the keyboard where it was; Tab reaches the button.
    focusPolicy: Qt.TabFocus
    property string variant: "regular"
    property bool prominent: false
    property bool destructive: false
    property bool compact: false
    property string symbol
    property bool busy: false
    readonly property bool inline: variant === "inline"
    readonly property bool link: variant === "link"
    property color linkColor: KestroveTheme.acidSoft
    // An inline button's fill at rest; a card of the panel's colour raises its buttons.
    property color inlineFill: KestroveTheme.panel
    property int weight: link ? Font.Medium : Font.DemiBold
    readonly property color ink: link ? linkColor
                                      : prominent ? KestroveTheme.acidInk
                                      : destructive ? KestroveTheme.red : KestroveTheme.text
    implicitHeight: link ? content.implicitHeight + topPadding + bottomPadding
                         : inline ? 26 : compact ? 28 : 34
    implicitWidth: content.implicitWidth + (link ? leftPadding + rightPadding : inline || compact ? 20 : 26)
    padding: 0
    // The style widens the sides by 2; the kit's buttons keep the paddings they are given.
    horizontalPadding: padding
    opacity: inline ? (enabled ? 1 : 0.5) : (down ? 0.72 : 1) * (enabled ? 1 : 0.45)

    // A button the keyboard was on when it was disabled (it runs what it started: Run
    // diagnostics, Connect) gets the keys back once enabled again, unless the user has put
    // them elsewhere meanwhile; otherwise Tab would start over from the window's top.
    property bool __keysWhenDisabled: false
    onVisualFocusChanged: {
        if (!visualFocus && !enabled)
            __keysWhenDisabled = true
    }
    onEnabledChanged: {
        if (!enabled || !__keysWhenDisabled)
            return
        __keysWhenDisabled = false
        var current = Window.activeFocusItem
        if (current === button) {
            // Qt handed the keys back itself, but not as the keyboard's: no outline.
            button.focus = false
        } else {
            var scope = button.parent
            while (scope && scope !== current)
                scope = scope.parent
            if (current && scope !== current)
                return
        }
        button.forceActiveFocus(Qt.TabFocusReason)
    }
    contentItem: Item {
        Row {
            id: content
            anchors.centerIn: parent
            spacing: button.inline ? 5 : KestroveTheme.spacingS
            // Built only while busy: most buttons never are. From its file: a Loader builds
            // in a context of its own, where a component bound to this document may not be.
            Loader {
                id: spinner
                active: button.busy
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                source: "KestroveSpinner.qml"
                // Set once it is made, so an idle button carries nothing for its spinner.
                onLoaded: {
                    var made = spinner.item as KestroveSpinner
                    made.objectName = "buttonSpinner"
                    made.variant = "thin"
                    made.tint = Qt.binding(() => button.ink)
                }
            }
            ShellIcon {
                visible: button.symbol.length > 0 && !button.busy
                anchors.verticalCenter: parent.verticalCenter
                symbol: button.symbol
                size: button.inline ? 11 : 12
                color: button.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                // Labels may carry a peer's words (a permission option): never markup.
                textFormat: Text.PlainText
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: button.weight
                color: button.ink
            }
        }
    }
    // A link has no fill or outline, but its background stays to carry the focus outline.
    background: Rectangle {
        id: face
        radius: button.link ? 4 : button.inline ? 6 : button.compact ? 7 : 9
        color: button.link ? "transparent" : button.inline ? (button.prominent ? (button.down ? KestroveTheme.acidSoft : KestroveTheme.acid)
                                                 : (button.down ? KestroveTheme.selected : button.inlineFill))
                             : button.prominent ? KestroveTheme.acid : KestroveTheme.panelRaised
        border.width: button.prominent || button.link ? 0 : 1
        border.color: button.destructive ? Qt.rgba(KestroveTheme.red.r, KestroveTheme.red.g, KestroveTheme.red.b, 0.55)
                                         : button.inline ? KestroveTheme.line : KestroveTheme.lineBright
        FocusRing { shown: button.visualFocus; cornerRadius: face.radius }
    }
}
