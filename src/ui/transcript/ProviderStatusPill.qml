pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls.Basic
import Kestrove.Controls
import Kestrove.Transcript

// The toolbar's pill: the model and provider the conversation runs with; a click opens
// the run-with popover below it.
AbstractButton {
    id: pill
    focusPolicy: Qt.TabFocus
    objectName: "providerStatusPill"
    property bool showRunWith: false
    // The usage popover's flag is the pill's own, as the composer keeps one of its own.
    property bool showUsage: false
    onShowRunWithChanged: if (!showRunWith) showUsage = false
    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 12
    ToolTip.visible: hovered && !showRunWith
    ToolTip.text: TranscriptState.providerHelp
    ToolTip.delay: 600
    onClicked: showRunWith = !showRunWith
    background: Rectangle {
        radius: 7
        color: KestroveTheme.panelRaised
        border.color: KestroveTheme.lineBright
        FocusRing { shown: pill.visualFocus; cornerRadius: (parent as Rectangle).radius }
    }
    contentItem: Item {
        Row {
            id: row
            anchors.centerIn: parent
            spacing: KestroveTheme.spacingS
            Rectangle { width: 6; height: 6; radius: 3; color: KestroveTheme.acid; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "pillModel"; text: TranscriptState.sessionModelLabel; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.82) }
            Text { objectName: "pillProvider"; text: TranscriptState.providerPart; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.muted }
            ShellIcon { symbol: "chevron.down"; size: 8; color: KestroveTheme.dim; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    PopupLoader {
        id: runWith
        shown: pill.showRunWith
        source: Qt.resolvedUrl("PillRunWithPopup.qml")
        properties: ({ below: pill.height + 4, showUsage: pill.showUsage })
    }
    Connections {
        target: runWith.item
        function onClosed() { pill.showRunWith = false }
        function onToggleUsage() { pill.showUsage = !pill.showUsage }
    }
}
