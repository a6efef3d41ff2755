import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// A provider status as a capsule: symbol and label in the status colour. Given less than
// its own width, its label is cut short.
Item {
    id: pill
    property providerStatus status
    property string help
    readonly property color tint: KestroveTheme[status.color || "muted"]
    readonly property alias label: labelText.text
    // Its own width is the whole label's, however wide the label is drawn.
    implicitWidth: symbol.width + row.spacing + labelText.implicitWidth + 16
    implicitHeight: 24
    width: implicitWidth
    height: 24
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.1)
        border.width: 1
        border.color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.18)
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: KestroveTheme.spacingS
        ShellIcon { id: symbol; anchors.verticalCenter: parent.verticalCenter; symbol: pill.status.icon; size: 12; color: pill.tint }
        Text {
            id: labelText
            objectName: "statusPillLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, pill.width - 16 - symbol.width - row.spacing)
            text: pill.status.label
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.DemiBold
            color: pill.tint
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
    HoverHandler { id: hover }
    KestroveToolTip { visible: hover.hovered && pill.help.length > 0; text: pill.help }
}
