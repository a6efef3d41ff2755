import QtQuick
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Controls

// A small labelled capsule of the composer's toolbar: neutral, highlighted or warning,
// with or without a drop-down chevron. It draws only; its owner is the button.
Rectangle {
    id: chip
    property string title
    property string icon
    property bool warning: false
    property bool highlight: false
    property bool showsChevron: false
    readonly property color tint: warning ? KestroveTheme.warning
                                : highlight ? KestroveTheme.acidSoft : KestroveTheme.muted

    implicitWidth: row.implicitWidth + 16
    implicitHeight: 27
    height: 27
    radius: 7
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    border.width: 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 5
        ShellIcon { symbol: chip.icon; size: 11; color: chip.tint }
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
