pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The Providers destination: the overview bar, then the grouped provider list beside the
// selected provider's detail panel.
Item {
    id: page
    objectName: "providersPage"
    required property SettingsPresenter settings
    readonly property providerPane pane: settings.pane

    // Scrolls the provider list just enough to show a row of a group's column.
    function revealRow(row: Item, column: Column): void {
        if (!row)
            return
        // The columns place their rows when they are next polished; place them now.
        column.forceLayout()
        groups.forceLayout()
        const top = row.mapToItem(groups, 0, 0).y
        if (top < listScroll.contentY)
            listScroll.contentY = top
        else if (top + row.height > listScroll.contentY + listScroll.height)
            listScroll.contentY = Math.min(top + row.height - listScroll.height, Math.max(0, listScroll.contentHeight - listScroll.height))
    }

    // Reveals the row once the current changes are done (the last row asked for, once).
    property Item __revealedRow: null
    property Column __revealedColumn: null
    function revealRowLater(row: Item, column: Column): void {
        __revealedRow = row
        __revealedColumn = column
        Later.call(page, "revealAskedRow")
    }
    function revealAskedRow(): void { revealRow(__revealedRow, __revealedColumn) }

    // The tallest height up to `room` at which the list, from its top, ends under a whole
    // provider row (never half-way through one, nor under a group's title alone).
    function wholeRowsHeight(room: real): real {
        if (groups.implicitHeight <= room)
            return groups.implicitHeight
        var fits = 0
        for (var i = 0; i < groups.children.length; ++i) {
            var group = groups.children[i]
            for (var j = 0; j < group.children.length; ++j) {
                var line = group.children[j]
                var bottom = group.y + line.y + line.height
                if (line.objectName.startsWith("providerRow_") && line.visible && bottom <= room)
                    fits = Math.max(fits, bottom)
            }
        }
        return fits
    }

    ProviderOverviewBar {
        id: overview
        x: 20
        y: 20
        width: page.width - 40
        detectedCount: page.settings.detectedCount
        totalCount: page.settings.totalCount
        countLine: page.settings.countLine
        onRefresh: page.settings.refreshAll()
    }

    Item {
        id: providerPanel
        x: 20
        y: overview.y + overview.height + 14
        width: page.width - 40
        height: page.height - y - 20
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: KestroveTheme.panel
        }
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                id: listColumn
                width: 220
                height: parent.height
                color: Qt.rgba(KestroveTheme.rail.r, KestroveTheme.rail.g, KestroveTheme.rail.b, 0.7)
                radius: 14
                Rectangle { anchors.right: parent.right; width: 14; height: parent.height; color: listColumn.color }
                Flickable {
                    id: listScroll
                    objectName: "providerListScroll"
                    width: parent.width
                    // Whole rows: the list never ends half-way through one.
                    height: page.wholeRowsHeight(parent.height - listHint.height)
                    contentHeight: groups.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: KestroveScrollBar { objectName: "providerListScrollBar" }
                    Column {
                        id: groups
                        width: listScroll.width
                        property bool arrowKeysMoveFocus: true
                        // By count, at both levels: every change of a provider's state brings
                        // new lists, and list models would build the rows again and take the
                        // keys from the row just chosen.
                        Repeater {
                            model: page.settings.providerGroups.length
                            Column {
                                id: groupColumn
                                required property int index
                                readonly property providerGroup group: page.settings.providerGroups[index]
                                width: groups.width
                                Text {
                                    leftPadding: 15
                                    topPadding: 14
                                    bottomPadding: 7
                                    text: groupColumn.group.title
                                    font.pixelSize: KestroveTheme.fontCaption
                                    font.weight: Font.Bold
                                    font.letterSpacing: 0.8
                                    color: KestroveTheme.muted
                                }
                                Repeater {
                                    model: groupColumn.group.members.length
                                    ProviderListButton {
                                        id: providerRow
                                        required property int index
                                        readonly property providerSummary member: groupColumn.group.members[index]
                                        objectName: "providerRow_" + member.provider
                                        width: groups.width
                                        summary: member
                                        selected: member.selected
                                        onClicked: page.settings.selectedProvider = member.provider
                                        // The selected provider stays in sight in the list.
                                        onSelectedChanged: if (selected) page.revealRowLater(providerRow, groupColumn)
                                        Component.onCompleted: if (selected) page.revealRowLater(providerRow, groupColumn)
                                    }
                                }
                            }
                        }
                    }
                }
                Row {
                    id: listHint
                    anchors.bottom: parent.bottom
                    padding: 15
                    spacing: KestroveTheme.spacingS
                    ShellIcon { symbol: "slider.horizontal.3"; size: 11; color: KestroveTheme.dim }
                    Text {
                        // On two lines of like length when one does not hold it, rather than
                        // one long line and a lone word.
                        readonly property real room: listColumn.width - 30 - 17
                        width: implicitWidth <= room ? implicitWidth : Math.min(room, Math.ceil(implicitWidth / 2) + 24)
                        wrapMode: Text.Wrap
                        text: "Select a connector to configure it"
                        font.pixelSize: KestroveTheme.fontCaption
                        font.weight: Font.Medium
                        color: KestroveTheme.muted
                    }
                }
            }
            Rectangle {
                id: listRule
                x: listColumn.width
                width: KestroveTheme.hairline
                height: parent.height
                color: KestroveTheme.line
            }
            Rectangle {
                x: listRule.x + listRule.width
                width: Math.max(0, parent.width - x)
                height: parent.height
                color: KestroveTheme.workspace
                Flickable {
                    id: detailScroll
                    anchors.fill: parent
                    contentHeight: detail.implicitHeight + 36
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: KestroveScrollBar {}
                    ProviderDetailPanel {
                        id: detail
                        objectName: "providerDetailPanel"
                        x: 18
                        y: 18
                        width: detailScroll.width - 36
                        summary: page.settings.selectedSummary
                        Loader {
                            // The pane for the selected provider's kind, made anew when the
                            // kind changes. The panes are files loaded by URL: Qt 6.4's
                            // Loader cannot build a component bound to this file.
                            readonly property string paneFile: page.pane.kind === "local" ? "ProviderLocalPane.qml"
                                : page.pane.kind === "tasklet" ? "ProviderTaskletPane.qml" : "ProviderCliPane.qml"
                            // The file loaded last: a pane is made once per kind.
                            property string loadedFile
                            width: parent.width
                            onPaneFileChanged: load()
                            Component.onCompleted: load()
                            function load(): void {
                                if (paneFile === loadedFile)
                                    return
                                loadedFile = paneFile
                                setSource(Qt.resolvedUrl(paneFile), { settings: page.settings })
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: KestroveTheme.line
        }
    }
}
