import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Composer
import Kestrove.Controls

// The in-app chooser: files and folders together, or images only, several at once.
Dialog {
    id: chooser
    objectName: "attachmentChooser"
    property alias imagesOnly: entries.imagesOnly
    property alias filesOnly: entries.filesOnly
    property alias folder: entries.folder
    property string acceptText: "Attach"
    signal chosen(var paths)

    modal: true
    width: 520
    height: 440
    background: Rectangle { color: KestroveTheme.panelRaised; radius: 12; border.color: KestroveTheme.line }
    onAboutToShow: entries.clearSelection()

    FolderListModel { id: entries }

    contentItem: ColumnLayout {
        spacing: KestroveTheme.spacingM
        RowLayout {
            Layout.fillWidth: true
            IconButton { variant: "framed"; symbol: "arrow.up"; help: "Enclosing folder"; onClicked: entries.up() }
            Text {
                Layout.fillWidth: true
                text: entries.folder
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: KestroveTheme.muted
                font.pixelSize: KestroveTheme.fontBody
            }
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: entries
            delegate: Rectangle {
                required property int index
                required property string name
                required property bool isFolder
                required property bool selected
                required property bool selectable
                width: list.width
                height: 26
                radius: 5
                color: selected ? KestroveTheme.selected : "transparent"
                opacity: selectable || isFolder ? 1 : 0.45
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    spacing: KestroveTheme.spacingS
                    ShellIcon { symbol: isFolder ? "folder.fill" : "doc.fill"; size: 12; color: KestroveTheme.acidSoft }
                    Text { Layout.fillWidth: true; text: name; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontBody }
                }
                TapHandler { onTapped: entries.toggle(index) }
                TapHandler { acceptedButtons: Qt.LeftButton; onDoubleTapped: entries.enter(index) }
            }
        }
    }
    footer: DialogButtonBox {
        Button { text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        Button {
            text: chooser.acceptText
            enabled: entries.selectedCount > 0
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: chooser.chosen(entries.selectedPaths())
}
