pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Palette
import Kestrove.Controls
import Kestrove.Common

// The command palette sheet: a search field over one list of commands, recent tasks and
// search hits. The rows and the selection live in CommandPaletteResults; this view lays
// them out and forwards keys, pointer and clicks.
Rectangle {
    id: sheet
    objectName: "commandPaletteView"
    implicitWidth: 560
    // With nothing found the sheet is as tall as its search bar and the note that says so.
    implicitHeight: results.count === 0 ? searchBar.Layout.preferredHeight + 1 + emptyState.y + emptyState.height + emptyState.y : 500
    color: KestroveTheme.panelRaised
    radius: 12
    border.color: KestroveTheme.line

    property alias results: results
    // Set by the presenter: true while the sheet is shown.
    property bool shown: false
    // The app's model, the remote connection and the window's panels, from the shell that
    // places the sheet.
    property AppModel appModel
    property MacRemoteModel remote
    property WindowPanels panels
    signal chooseProjectRequested()

    CommandPaletteResults {
        id: results
        objectName: "commandPaletteResults"
        model: sheet.appModel
        remote: sheet.remote
        panels: sheet.panels
        active: sheet.shown
        onChooseProjectRequested: sheet.chooseProjectRequested()
    }

    onShownChanged: if (shown) appear()
    function appear() {
        searchField.text = ""
        results.appear()
        searchField.forceActiveFocus()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: searchBar
            objectName: "paletteSearchBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 10
            ShellIcon { symbol: "magnifyingglass"; size: 13; color: KestroveTheme.acidSoft }
            TextField {
                id: searchField
                objectName: "paletteSearchField"
                Layout.fillWidth: true
                placeholderText: "Search projects, tasks, messages, or commands"
                placeholderTextColor: KestroveTheme.dim
                font.pixelSize: KestroveTheme.fontHeading
                font.weight: Font.Medium
                color: KestroveTheme.text
                background: null
                onTextEdited: results.query = text
                onAccepted: results.runSelectedResult()
                Keys.onUpPressed: results.moveSelection(-1)
                Keys.onDownPressed: results.moveSelection(1)
                Keys.onEscapePressed: results.dismiss()
            }
            IconButton {
                objectName: "paletteClearButton"
                visible: searchField.text.length > 0
                side: 22
                symbol: "xmark.circle.fill"
                symbolSize: 13
                tint: KestroveTheme.dim
                hoverFill: "transparent"
                downFill: "transparent"
                onClicked: { searchField.text = ""; results.query = ""; searchField.forceActiveFocus() }
            }
            Rectangle {
                implicitWidth: hint.implicitWidth + 14
                implicitHeight: hint.implicitHeight + 8
                radius: 5
                color: KestroveTheme.panel
                Text {
                    id: hint
                    anchors.centerIn: parent
                    text: results.paletteShortcut
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: KestroveTheme.dim
                }
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                id: emptyState
                objectName: "paletteEmptyState"
                visible: results.count === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 42
                spacing: KestroveTheme.spacingM
                ShellIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "magnifyingglass"; size: 12; color: KestroveTheme.muted }
                Text { text: "No matching projects, tasks, messages, or commands"; font.pixelSize: KestroveTheme.fontBody; color: KestroveTheme.muted }
            }

            ListView {
                id: list
                objectName: "paletteResultsList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                spacing: 3
                model: results
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                highlightFollowsCurrentItem: false
                currentIndex: results.selectedIndex
                onCurrentIndexChanged: if (currentIndex >= 0) centerOn(currentIndex)
                function centerOn(i: int): void { positionViewAtIndex(i, ListView.Center) }
                delegate: Column {
                    id: rowItem
                    required property int index
                    required property string resultId
                    required property string category
                    required property string title
                    required property string detail
                    required property string icon
                    required property string providerLabel
                    required property string shortcut
                    required property bool accent
                    required property bool enabled
                    required property bool selected
                    required property bool showsHeader
                    required property bool first
                    width: ListView.view.width
                    objectName: "paletteRow:" + resultId
                    Text {
                        objectName: "paletteHeader"
                        visible: rowItem.showsHeader
                        width: parent.width
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: rowItem.first ? 3 : 10
                        bottomPadding: 3
                        text: rowItem.category.toUpperCase()
                        font.pixelSize: KestroveTheme.fontCaption
                        font.weight: Font.DemiBold
                        font.family: "monospace"
                        font.letterSpacing: 0.8
                        color: KestroveTheme.dim
                    }
                    Rectangle {
                        width: parent.width
                        height: Math.max(48, content.implicitHeight + 14)
                        radius: 8
                        color: rowItem.selected ? KestroveTheme.panel : "transparent"
                        opacity: rowItem.enabled ? 1 : 0.38
                        MouseArea {
                            anchors.fill: parent
                            hoverEnabled: rowItem.enabled
                            enabled: rowItem.enabled
                            onEntered: results.hover(rowItem.resultId)
                            onClicked: if (rowItem.enabled) results.runResult(rowItem.resultId)
                        }
                        RowLayout {
                            id: content
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 11
                            Rectangle {
                                Layout.preferredWidth: 28
                                Layout.preferredHeight: 28
                                radius: 7
                                color: KestroveTheme.panel
                                ShellIcon { anchors.centerIn: parent; symbol: rowItem.icon; size: 11; color: rowItem.accent ? KestroveTheme.acidSoft : KestroveTheme.muted }
                            }
                            // A column, not a layout: a wrapped detail's height follows the
                            // width the row gives it (layouts keep the height of a narrower
                            // pass, so a one-line detail kept a second line's room).
                            Column {
                                Layout.fillWidth: true
                                // Its width comes from the row, never from its longest line,
                                // so that a long detail wraps onto its second line.
                                Layout.preferredWidth: 1
                                spacing: 3
                                RowLayout {
                                    spacing: KestroveTheme.spacingS
                                    width: parent.width
                                    Text {
                                        Layout.fillWidth: rowItem.providerLabel.length === 0
                                        Layout.maximumWidth: content.width - 120
                                        text: rowItem.title
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        font.pixelSize: KestroveTheme.fontBody
                                        font.weight: Font.Medium
                                        color: KestroveTheme.text
                                    }
                                    Rectangle {
                                        visible: rowItem.providerLabel.length > 0
                                        implicitWidth: badge.implicitWidth + 8
                                        implicitHeight: 18
                                        radius: 9
                                        color: Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.08)
                                        Text { id: badge; anchors.centerIn: parent; text: rowItem.providerLabel; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; font.family: "monospace"; color: KestroveTheme.acidSoft }
                                    }
                                    Item { Layout.fillWidth: rowItem.providerLabel.length > 0 }
                                }
                                Text {
                                    width: parent.width
                                    text: rowItem.detail
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    font.pixelSize: KestroveTheme.fontCaption
                                    color: KestroveTheme.dim
                                }
                            }
                            Text {
                                visible: rowItem.shortcut.length > 0
                                text: rowItem.shortcut
                                font.pixelSize: KestroveTheme.fontCaption
                                font.weight: Font.Medium
                                font.family: "monospace"
                                color: KestroveTheme.dim
                            }
                            ShellIcon {
                                visible: rowItem.shortcut.length === 0 && rowItem.selected
                                symbol: "return"
                                size: 11
                                color: KestroveTheme.dim
                            }
                        }
                    }
                }
            }
        }
    }
}
