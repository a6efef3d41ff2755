import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// A vendor's install command, shortened in the middle when it does not fit; Copy puts the
// whole command on the clipboard. Nothing here runs it.
Item {
    id: install
    property string command
    signal copy()
    height: 30
    Rectangle {
        anchors.fill: parent
        radius: 7
        color: KestroveTheme.workspace
        border.width: 1
        border.color: KestroveTheme.line
    }
    TextEdit {
        id: line
        objectName: "installCommandText"
        x: 9
        width: parent.width - copyButton.width - 26
        anchors.verticalCenter: parent.verticalCenter
        text: install.command
        readOnly: true
        selectByMouse: true
        font.family: "monospace"
        font.pixelSize: KestroveTheme.fontCaption
        color: KestroveTheme.muted
        clip: true
        visible: metrics.width <= width
    }
    Text {
        x: 9
        width: line.width
        anchors.verticalCenter: parent.verticalCenter
        visible: !line.visible
        text: install.command
        elide: Text.ElideMiddle
        font: line.font
        color: KestroveTheme.muted
    }
    TextMetrics { id: metrics; font: line.font; text: install.command }
    KestroveButton {
        id: copyButton
        objectName: "installCommandCopy"
        anchors.right: parent.right
        anchors.rightMargin: 5
        anchors.verticalCenter: parent.verticalCenter
        variant: "link"
        padding: 4
        weight: Font.DemiBold
        symbol: "doc.on.doc"
        text: "Copy"
        onClicked: install.copy()
    }
    HoverHandler { id: hover }
    KestroveToolTip { visible: hover.hovered; text: install.command }
}
