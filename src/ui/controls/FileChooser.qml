pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// The in-app chooser: files and folders together, or images only, several at once (one with
// `singleSelection`); or, with `foldersOnly`, one folder (the selected one, else the one
// shown) with "New folder".
KestroveDialog {
    id: chooser
    objectName: "fileChooser"
    property alias imagesOnly: entries.imagesOnly
    property alias filesOnly: entries.filesOnly
    property alias foldersOnly: entries.foldersOnly
    property alias singleSelection: entries.singleSelection
    property alias folder: entries.folder
    property string acceptText: "Attach"
    property string folderError
    signal chosen(var paths)

    width: 540
    height: 460
    onAboutToShow: {
        entries.clearSelection()
        naming.visible = false
        folderError = ""
    }
    // The list takes the keyboard, as a file chooser's does: arrows move, Space selects,
    // Return opens a folder or takes the file, Backspace goes to the enclosing folder.
    initialFocus: list

    FolderListModel { id: entries }
    function picturesFolder(): string { return entries.picturesFolder() }

    contentItem: ColumnLayout {
        spacing: KestroveTheme.spacingM
        RowLayout {
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingM
            IconButton { variant: "framed"; symbol: "arrow.up"; help: "Enclosing folder"; onClicked: entries.up() }
            Text {
                objectName: "chooserFolder"
                Layout.fillWidth: true
                text: entries.folder
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                color: KestroveTheme.text
                font.pixelSize: KestroveTheme.fontBody
            }
            KestroveButton {
                objectName: "newFolderButton"
                visible: chooser.foldersOnly
                variant: "inline"
                symbol: "folder.badge.plus"
                text: "New folder"
                onClicked: {
                    naming.visible = true
                    newFolderName.text = ""
                    newFolderName.forceActiveFocus()
                }
            }
        }
        RowLayout {
            id: naming
            visible: false
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingM
            KestroveTextField {
                id: newFolderName
                objectName: "newFolderName"
                Layout.fillWidth: true
                placeholderText: "Folder name"
                onAccepted: makeButton.clicked()
            }
            KestroveButton {
                id: makeButton
                objectName: "createFolderButton"
                variant: "inline"
                text: "Create"
                onClicked: {
                    chooser.folderError = entries.createFolder(newFolderName.text)
                    if (chooser.folderError.length === 0) {
                        naming.visible = false
                        list.forceActiveFocus()
                        // The cursor goes to the new folder, after the list has shown its
                        // first row again, so Return opens what was just made.
                        Later.call(list, "showMade")
                    }
                }
            }
        }
        Text {
            visible: chooser.folderError.length > 0
            Layout.fillWidth: true
            text: chooser.folderError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: KestroveTheme.red
            font.pixelSize: KestroveTheme.fontCaption
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 9
            color: KestroveTheme.workspace
            border.width: 1
            border.color: KestroveTheme.line
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                model: entries
                objectName: "chooserList"
                // Tab and Shift+Tab come back to the list from the buttons.
                activeFocusOnTab: true
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // Space and the arrows end a name being typed: the next letter starts anew.
                Keys.onSpacePressed: {
                    list.typed = ""
                    entries.toggle(list.currentIndex)
                }
                Keys.onReturnPressed: list.activateCurrent()
                Keys.onEnterPressed: list.activateCurrent()
                function activateCurrent() {
                    if (entries.activate(list.currentIndex))
                        chooser.accept()
                }
                // A folder shows from its first entry, once the list has taken its rows, unless
                // the keys have moved the cursor since.
                property bool keysMoved: false
                function showFirst() {
                    if (!list.keysMoved)
                        list.currentIndex = list.count > 0 ? 0 : -1
                }
                function showMade() {
                    list.currentIndex = entries.rowOf(entries.chosenFolder())
                }
                Connections {
                    target: entries
                    function onModelReset() {
                        list.typed = "" // a name typed in the folder before is not looked for here
                        list.keysMoved = false
                        Later.call(list, "showFirst")
                    }
                }
                Component.onCompleted: list.showFirst()
                // The keys move the cursor; a chooser of one entry takes the row it lands on.
                function moveTo(row: int) {
                    if (row < 0 || row >= list.count)
                        return
                    list.keysMoved = true
                    list.currentIndex = row
                    list.positionViewAtIndex(row, ListView.Contain)
                    entries.follow(row)
                }
                Keys.onDownPressed: {
                    list.typed = ""
                    list.moveTo(list.currentIndex + 1)
                }
                Keys.onUpPressed: (event) => {
                    list.typed = ""
                    if (event.modifiers & Qt.AltModifier)
                        entries.up()
                    else
                        list.moveTo(list.currentIndex - 1)
                }
                // Typing a name's first letters goes to it, as in the desktop's file lists; a
                // pause starts a new name, and one letter again goes on to the next name.
                property string typed
                Timer { id: typingPause; interval: 1000; onTriggered: list.typed = "" }
                Keys.onPressed: (event) => {
                    // (Reached by the keys the handlers above leave alone.)
                    var typing = event.text.length === 1 && event.text > " " && event.text !== "\u007f"
                        && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))
                    if (!typing)
                        list.typed = ""
                    if (event.key === Qt.Key_Backspace) {
                        entries.up()
                    } else if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                        list.moveTo(event.key === Qt.Key_Home ? 0 : list.count - 1)
                    } else if (typing) {
                        var again = list.typed === event.text
                        list.typed = again ? list.typed : list.typed + event.text
                        typingPause.restart()
                        var from = list.typed.length === 1 ? list.currentIndex + 1 : list.currentIndex
                        list.moveTo(entries.rowStartingWith(list.typed, from))
                    } else {
                        event.accepted = false
                    }
                }
                delegate: Rectangle {
                    id: entryRow
                    required property int index
                    required property string name
                    required property bool isFolder
                    required property bool selected
                    required property bool selectable
                    width: list.width
                    height: 26
                    radius: 5
                    color: entryRow.selected ? KestroveTheme.selected : "transparent"
                    border.width: entryRow.ListView.isCurrentItem && list.activeFocus ? 1 : 0
                    border.color: KestroveTheme.lineBright
                    opacity: entryRow.selectable || entryRow.isFolder ? 1 : 0.45
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        spacing: KestroveTheme.spacingS
                        ShellIcon { symbol: entryRow.isFolder ? "folder.fill" : "doc.fill"; size: 12; color: KestroveTheme.acidSoft }
                        Text { Layout.fillWidth: true; text: entryRow.name; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontBody }
                    }
                    TapHandler {
                        onTapped: {
                            list.currentIndex = entryRow.index
                            entries.toggle(entryRow.index)
                        }
                    }
                    TapHandler { acceptedButtons: Qt.LeftButton; onDoubleTapped: entries.enter(entryRow.index) }
                }
            }
        }
    }
    footer: KestroveDialogButtons {
        KestroveDialogButton { text: "Cancel"; compact: true; role: DialogRole.Reject }
        KestroveDialogButton {
            objectName: "chooserAccept"
            text: chooser.acceptText
            prominent: true
            compact: true
            enabled: chooser.foldersOnly || entries.selectedCount > 0
            role: DialogRole.Accept
        }
    }
    onAccepted: chooser.chosen(chooser.foldersOnly
        ? [entries.chosenFolder(list.keysMoved ? list.currentIndex : -1)]
        : entries.selectedPaths())
}
