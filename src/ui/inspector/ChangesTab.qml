pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// The Git state of the task's folder: branch, version history, totals, changed files,
// the review actions and the review canvas.
ScrollView {
    id: tab
    objectName: "changesTab"
    required property InspectorState inspector
    contentWidth: availableWidth

    component IconTile: AbstractButton {
                    id: tile
                    property string symbol
                    property string help
                    implicitWidth: 34; implicitHeight: 32
                    focusPolicy: Qt.TabFocus
                    ToolTip.visible: hovered; ToolTip.text: help; ToolTip.delay: 600
                    background: Rectangle {
                        id: tileBackground
                        radius: 8
                        color: KestroveTheme.panel
                        border.color: KestroveTheme.line
                        FocusRing { shown: tile.visualFocus; cornerRadius: tileBackground.radius }
                    }
                    contentItem: Item { ShellIcon { anchors.centerIn: parent; symbol: tile.symbol; size: 12 } }
                }
    component CardAction: BareButton {
                                    id: action
                                    property string symbol
                                    contentItem: Row {
                                        spacing: KestroveTheme.spacingXS
                                        ShellIcon { anchors.verticalCenter: parent.verticalCenter; symbol: action.symbol; size: 11 }
                                        Text { text: action.text; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                                    }
                                }

    function themeColor(name: string): color {
        return name === "acidSoft" ? KestroveTheme.acidSoft : name === "red" ? KestroveTheme.red
             : name === "warning" ? KestroveTheme.warning : name === "acid" ? KestroveTheme.acid
             : KestroveTheme.muted
    }

    ColumnLayout {
        width: tab.availableWidth - 28
        x: 14
        spacing: 15
        Item { Layout.preferredHeight: 0 }

        RowLayout {
            visible: tab.inspector.gitRefreshing
            spacing: KestroveTheme.spacingM
            BusyIndicator { running: tab.inspector.gitRefreshing; implicitWidth: 16; implicitHeight: 16 }
            Text { text: "Reading project changes…"; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
        }

        KestroveCard {
            id: noRepositoryCard
            visible: !tab.inspector.gitRefreshing && !tab.inspector.isRepository
            objectName: "noRepository"
            Layout.fillWidth: true
            radius: 10
            padding: 12
            spacing: 9
            Layout.maximumWidth: parent.width
            compact: true
            ColumnLayout {
                width: parent.width
                spacing: noRepositoryCard.spacing
                ShellIcon { symbol: "arrow.triangle.branch"; color: KestroveTheme.dim }
                Text { text: "No Git repository"; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold }
                Text { Layout.preferredWidth: Math.min(implicitWidth, tab.availableWidth - 52); wrapMode: Text.Wrap; text: "Initialize Git to unlock branch status and a reviewable diff in kestrove."; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
            }
        }

        ColumnLayout {
            id: repository
            visible: !tab.inspector.gitRefreshing && tab.inspector.isRepository
            Layout.fillWidth: true
            spacing: 15

            RowLayout {
                Layout.fillWidth: true
                spacing: 7
                ShellIcon { symbol: "arrow.triangle.branch"; size: 12; color: KestroveTheme.acidSoft }
                Text { objectName: "branch"; Layout.fillWidth: true; text: tab.inspector.branch; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace" }
                IconButton { symbol: "arrow.clockwise"; help: "Refresh changes"; implicitWidth: 24; implicitHeight: 24; onClicked: tab.inspector.refreshChanges() }
            }

            ContextHeading { text: "VERSION HISTORY"; visible: tab.inspector.checkpointRows.count > 0 }
            Column {
                Layout.fillWidth: true
                visible: tab.inspector.checkpointRows.count > 0
                spacing: 5
                Repeater {
                    model: tab.inspector.checkpointRows
                    delegate: AbstractButton {
                        id: checkpoint
                        required property string key
                        required property string label
                        required property string symbol
                        required property string time
                        required property string fileCount
                        objectName: "checkpoint_" + label
                        width: parent.width
                        implicitHeight: 44
                        focusPolicy: Qt.TabFocus
                        onClicked: tab.inspector.requestRestore(key)
                        background: Rectangle {
                            id: checkpointBackground
                            radius: 7
                            color: KestroveTheme.workspace
                            FocusRing { shown: checkpoint.visualFocus; cornerRadius: checkpointBackground.radius }
                        }
                        contentItem: RowLayout {
                            spacing: KestroveTheme.spacingM
                            ShellIcon { Layout.leftMargin: 8; symbol: checkpoint.symbol; size: 12; color: KestroveTheme.acidSoft }
                            Column {
                                Layout.fillWidth: true
                                spacing: KestroveTheme.spacingXXS
                                Text { width: parent.width; text: checkpoint.label; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                                Text { text: checkpoint.time; textFormat: Text.PlainText; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                            }
                            Text { text: checkpoint.fileCount; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                            ShellIcon { Layout.rightMargin: 8; symbol: "arrow.uturn.backward"; size: 12 }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: KestroveTheme.spacingS
                ContextMetric { objectName: "metricFiles"; value: String(tab.inspector.fileCount); label: "Files" }
                ContextMetric { value: tab.inspector.additionsText; label: "Added" }
                ContextMetric { value: tab.inspector.deletionsText; label: "Removed" }
            }

            Rectangle {
                visible: tab.inspector.fileCount === 0
                Layout.fillWidth: true
                implicitHeight: 38
                radius: 9
                color: KestroveTheme.panel
                border.color: KestroveTheme.line
                Row {
                    x: 11; anchors.verticalCenter: parent.verticalCenter
                    spacing: KestroveTheme.spacingS
                    ShellIcon { symbol: "checkmark.circle.fill"; size: 12; color: KestroveTheme.acidSoft }
                    Text { text: "Working tree is clean"; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium }
                }
            }

            ContextHeading { text: "CHANGED FILES"; visible: tab.inspector.fileCount > 0 }
            Column {
                Layout.fillWidth: true
                visible: tab.inspector.fileCount > 0
                spacing: KestroveTheme.spacingXS
                Repeater {
                    model: tab.inspector.fileRows
                    delegate: AbstractButton {
                        id: fileRow
                        required property string key
                        required property string letter
                        required property string color
                        required property string summary
                        width: parent.width
                        implicitHeight: 32
                        focusPolicy: Qt.TabFocus
                        onClicked: tab.inspector.revealChangedFile(key)
                        background: Rectangle {
                            id: fileRowBackground
                            radius: 7
                            color: KestroveTheme.panel
                            border.color: KestroveTheme.line
                            FocusRing { shown: fileRow.visualFocus; cornerRadius: fileRowBackground.radius }
                        }
                        contentItem: RowLayout {
                            spacing: KestroveTheme.spacingM
                            Rectangle {
                                Layout.leftMargin: 8
                                id: letterTile
                                width: 20; height: 20; radius: 5
                                readonly property color tint: tab.themeColor(fileRow.color)
                                color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
                                Text { anchors.centerIn: parent; text: fileRow.letter; color: letterTile.tint; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; font.family: "monospace" }
                            }
                            Text { Layout.fillWidth: true; text: fileRow.key; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.text; opacity: 0.76; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                            Text { Layout.rightMargin: 8; visible: fileRow.summary.length > 0; text: fileRow.summary; textFormat: Text.PlainText; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                        }
                    }
                }
            }

            RowLayout {
                visible: tab.inspector.fileCount > 0
                Layout.fillWidth: true
                spacing: 7
                AbstractButton {
                    id: reviewButton
                    objectName: "reviewButton"
                    focusPolicy: Qt.TabFocus
                    Layout.fillWidth: true
                    implicitHeight: 32
                    enabled: tab.inspector.canReview
                    opacity: enabled ? 1 : 0.5
                    onClicked: tab.inspector.review()
                    background: Rectangle {
                        id: reviewButtonBackground
                        radius: 8
                        color: KestroveTheme.acid
                        FocusRing { shown: reviewButton.visualFocus; cornerRadius: reviewButtonBackground.radius }
                    }
                    contentItem: Row {
                        spacing: KestroveTheme.spacingS
                        leftPadding: Math.max(0, (parent.width - 70) / 2)
                        ShellIcon { anchors.verticalCenter: parent.verticalCenter; symbol: "checkmark.bubble"; size: 12; color: KestroveTheme.acidInk }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Review"; color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    }
                }
                IconTile { symbol: "terminal"; help: "Open project in Terminal"; onClicked: tab.inspector.openTerminal() }
                IconTile {
                    id: crossReview
                    symbol: "person.2.wave.2"
                    help: "Cross-model review"
                    onClicked: crossMenu.popup(crossReview, 0, crossReview.height)
                    KestroveMenu {
                        id: crossMenu
                        Repeater {
                            model: tab.inspector.providerRows
                            delegate: KestroveMenuItem {
                                required property string key
                                required property string label
                                required property bool usable
                                text: "Review with " + label
                                enabled: usable
                                onTriggered: tab.inspector.reviewWith(key)
                            }
                        }
                    }
                }
            }

            ContextHeading { text: "REVIEW CANVAS"; visible: tab.inspector.hasDiff }
            Column {
                Layout.fillWidth: true
                visible: tab.inspector.hasDiff
                spacing: KestroveTheme.spacingM
                Repeater {
                    model: tab.inspector.hunkRows
                    delegate: Rectangle {
                        id: hunk
                        required property string key
                        required property string filePath
                        required property string header
                        required property string body
                        required property string totals
                        required property string status
                        objectName: "hunkCard"
                        width: parent.width
                        implicitHeight: hunkColumn.implicitHeight + 20
                        radius: 9
                        color: KestroveTheme.workspace
                        border.color: KestroveTheme.line
                        ColumnLayout {
                            id: hunkColumn
                            x: 10; y: 10
                            width: parent.width - 20
                            spacing: KestroveTheme.spacingM
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: KestroveTheme.spacingS
                                Text { Layout.fillWidth: true; text: hunk.filePath; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace" }
                                Text { text: hunk.totals; textFormat: Text.PlainText; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace" }
                            }
                            Text { Layout.fillWidth: true; text: hunk.header; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                            ScrollView {
                                Layout.fillWidth: true
                                Layout.preferredHeight: Math.min(220, bodyText.implicitHeight + 4)
                                clip: true
                                TextEdit {
                                    id: bodyText
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    text: hunk.body
                                    color: KestroveTheme.muted
                                    font.pixelSize: KestroveTheme.fontCaption
                                    font.family: "monospace"
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: KestroveTheme.spacingM
                                CardAction { objectName: "approve"; text: "Approve"; symbol: "checkmark.circle"; onClicked: tab.inspector.approveHunk(hunk.key) }
                                CardAction { objectName: "comment"; text: "Comment"; symbol: "text.bubble"; onClicked: tab.inspector.commentHunk(hunk.key) }
                                Item { Layout.fillWidth: true }
                                Text {
                                    objectName: "noteStatus"
                                    visible: hunk.status.length > 0
                                    text: hunk.status
                                    color: hunk.status === "Approved" ? KestroveTheme.acidSoft : KestroveTheme.warning
                                    font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold
                                }
                            }
                            Rectangle {
                                visible: tab.inspector.annotatingHunk === hunk.key
                                Layout.fillWidth: true
                                implicitHeight: noteRow.implicitHeight + 14
                                radius: 7
                                color: KestroveTheme.panel
                                RowLayout {
                                    id: noteRow
                                    x: 7; y: 7
                                    width: parent.width - 14
                                    KestroveTextField {
                                        Layout.fillWidth: true
                                        implicitHeight: contentHeight
                                        placeholderText: "Leave review feedback…"
                                        background: null; leftPadding: 4; rightPadding: 0
                                        text: tab.inspector.annotationDraft
                                        onTextChanged: if (text !== tab.inspector.annotationDraft) tab.inspector.annotationDraft = text
                                    }
                                    KestroveButton { variant: "inline"; text: "Add"; prominent: true; onClicked: tab.inspector.addHunkNote() }
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { Layout.preferredHeight: 8 }
    }
}
