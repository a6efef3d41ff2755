import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls

// A small labelled capsule of the composer's toolbar that opens a menu or a popover:
// neutral, highlighted or warning, with or without a drop-down chevron. Its help text, when
// set, is its tool tip, hidden while what it opens is `open` so the tip does not lie over
// it. A click leaves the keys in the prompt field; Tab reaches it and Space opens it.
Button {
    id: chip
    property string title
    property string symbol
    property bool warning: false
    property bool highlight: false
    property bool showsChevron: false
    property string help
    property bool open: false
    readonly property color tint: warning ? KestroveTheme.warning
                                : highlight ? KestroveTheme.acidSoft : KestroveTheme.muted

    flat: true
    padding: 0
    focusPolicy: Qt.TabFocus
    ToolTip.visible: hovered && help.length > 0 && !open
    ToolTip.text: help
    ToolTip.delay: 600
    background: null
    contentItem: Rectangle {
        id: face
        implicitWidth: row.implicitWidth + 16
        implicitHeight: 27
        height: 27
        radius: 7
        color: KestroveTheme.panel
        border.color: KestroveTheme.line
        border.width: 1
        FocusRing { shown: chip.visualFocus; cornerRadius: face.radius }

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 5
            ShellIcon { symbol: chip.symbol; size: 11; color: chip.tint }
            Text {
                objectName: "chipTitle"
                Layout.fillWidth: true
                text: chip.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: Font.Medium
                color: chip.tint
            }
            ShellIcon {
                visible: chip.showsChevron
                symbol: "chevron.down"
                size: 11
                color: chip.tint
                opacity: 0.7
            }
        }
    }
}
