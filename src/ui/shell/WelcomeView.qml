pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell

// The start screen of the Chat and Code sections while no workspace is selected.
Rectangle {
    id: welcome
    objectName: "welcomeView"
    color: KestroveTheme.workspace

    // The acid glow from the top trailing corner.
    Canvas {
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d");
            ctx.reset();
            var g = ctx.createRadialGradient(width, 0, 20, width, 0, 620);
            g.addColorStop(0, Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.085));
            g.addColorStop(1, Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0));
            ctx.fillStyle = g;
            ctx.fillRect(0, 0, width, height);
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    component SmallAction: Button {
        id: small
        property string symbol
        implicitHeight: 32
        leftPadding: 11
        rightPadding: 11
        focusPolicy: Qt.TabFocus
        contentItem: Row {
            spacing: KestroveTheme.spacingS
            ShellIcon { symbol: small.symbol; size: 12; color: small.down ? KestroveTheme.text : KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
            Text { text: small.text; color: small.down ? KestroveTheme.text : KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
        }
        background: Rectangle {
            id: smallBackground
            radius: height / 2
            color: small.down ? KestroveTheme.selected : KestroveTheme.panel
            border.color: KestroveTheme.line
            FocusRing { shown: small.visualFocus; cornerRadius: smallBackground.radius }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AsNeeded

        ColumnLayout {
            id: column
            width: Math.min(760, scroll.availableWidth - 68)
            x: (scroll.availableWidth - width) / 2
            spacing: 0

            Item { Layout.preferredHeight: 58 }
            KestroveMark { size: 46; includesBackground: true; Layout.alignment: Qt.AlignHCenter }
            Text {
                Layout.topMargin: 20
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "What do you want to build?"
                color: KestroveTheme.text
                font.pixelSize: KestroveTheme.fontDisplayLarge
                font.weight: Font.DemiBold
                font.letterSpacing: -1.2
                wrapMode: Text.Wrap
            }
            Text {
                Layout.topMargin: 8
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "Start in a project, then choose the best model for each turn."
                color: KestroveTheme.muted
                font.pixelSize: KestroveTheme.fontCallout
                wrapMode: Text.Wrap
            }
            Button {
                id: startBar
                objectName: "startTaskBar"
                Layout.topMargin: 28
                Layout.fillWidth: true
                implicitHeight: 56
                leftPadding: 10
                rightPadding: 10
                focusPolicy: Qt.TabFocus
                onClicked: ShellState.navigation.startTask()
                contentItem: RowLayout {
                    spacing: KestroveTheme.spacingL
                    Rectangle {
                        Layout.preferredWidth: 30; Layout.preferredHeight: 30; radius: 15; color: KestroveTheme.panelRaised
                        ShellIcon { anchors.centerIn: parent; symbol: "plus"; size: 12; color: KestroveTheme.muted }
                    }
                    Text { text: "Open a project and start a task"; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; Layout.fillWidth: true }
                    Rectangle {
                        Layout.preferredWidth: 30; Layout.preferredHeight: 30; radius: 15; color: KestroveTheme.acid
                        ShellIcon { anchors.centerIn: parent; symbol: "arrow.up"; size: 12; color: KestroveTheme.acidInk }
                    }
                }
                background: Rectangle {
                    id: startBarBackground
                    radius: 17
                    color: KestroveTheme.panel
                    border.color: KestroveTheme.lineBright
                    FocusRing { shown: startBar.visualFocus; cornerRadius: startBarBackground.radius }
                }
            }
            Row {
                Layout.topMargin: 12
                Layout.alignment: Qt.AlignHCenter
                spacing: KestroveTheme.spacingM
                SmallAction { objectName: "openProjectAction"; text: "Open project"; symbol: "folder.badge.plus"; onClicked: ShellState.navigation.chooseProject() }
                SmallAction { objectName: "searchAction"; text: "Search"; symbol: "magnifyingglass"; onClicked: ShellState.panels.openPalette() }
                SmallAction { objectName: "connectModelsAction"; text: "Connect models"; symbol: "point.3.connected.trianglepath.dotted"; onClicked: ShellState.navigation.openSettings() }
            }
            ColumnLayout {
                objectName: "recentProjects"
                visible: ShellState.navigation.recentProjectNames.length > 0
                Layout.topMargin: 34
                Layout.fillWidth: true
                spacing: 9
                Text { text: "RECENT PROJECTS"; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 1 }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: KestroveTheme.spacingM
                    Repeater {
                        model: ShellState.navigation.recentProjectNames.length
                        Button {
                            id: chip
                            required property int index
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: 36
                            leftPadding: 10
                            rightPadding: 10
                            focusPolicy: Qt.TabFocus
                            onClicked: ShellState.navigation.selectWorkspace(ShellState.navigation.recentProjectIDs[index])
                            contentItem: RowLayout {
                                spacing: 7
                                ShellIcon { symbol: "folder.fill"; size: 11; color: KestroveTheme.acidSoft }
                                Text { text: ShellState.navigation.recentProjectNames[chip.index]; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; elide: Text.ElideRight; Layout.fillWidth: true }
                            }
                            background: Rectangle {
                                id: chipBackground
                                radius: 9
                                color: KestroveTheme.panel
                                FocusRing { shown: chip.visualFocus; cornerRadius: chipBackground.radius }
                            }
                        }
                    }
                }
            }
            // The provider strip.
            Rectangle {
                Layout.topMargin: 34
                Layout.fillWidth: true
                implicitHeight: providers.implicitHeight
                radius: 12
                color: KestroveTheme.panel
                border.color: KestroveTheme.line
                clip: true
                RowLayout {
                    id: providers
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    Repeater {
                        model: [["G", "Grok"], ["CX", "Codex"], ["K", "Kimi"], ["GL", "GLM"], ["C", "Claude"]]
                        Item {
                            id: providerTile
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: card.implicitHeight + 28
                            ColumnLayout {
                                id: card
                                anchors.fill: parent
                                anchors.margins: 14
                                spacing: 13
                                Rectangle {
                                    Layout.preferredWidth: 30; Layout.preferredHeight: 30; radius: 8
                                    color: KestroveTheme.selected; border.color: KestroveTheme.lineBright
                                    Text { anchors.centerIn: parent; text: providerTile.modelData[0]; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; font.family: "monospace" }
                                }
                                Text { text: providerTile.modelData[1]; color: KestroveTheme.text; opacity: 0.82; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                                Row {
                                    id: connectorRow
                                    Layout.fillWidth: true
                                    spacing: 5
                                    Rectangle { id: connectorDot; width: 5; height: 5; radius: 2.5; color: KestroveTheme.acidSoft; anchors.verticalCenter: parent.verticalCenter }
                                    // A narrow window's tiles end the words rather than run them into the next tile.
                                    Text {
                                        width: Math.min(implicitWidth, connectorRow.width - connectorDot.width - connectorRow.spacing)
                                        elide: Text.ElideRight
                                        text: "Provider connector"; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption
                                    }
                                }
                            }
                            Rectangle { anchors.right: parent.right; width: KestroveTheme.hairline; height: parent.height; color: KestroveTheme.line }
                        }
                    }
                }
            }
            // The notes.
            GridLayout {
                Layout.topMargin: 18
                Layout.fillWidth: true
                columns: 3
                columnSpacing: 18
                Repeater {
                    model: [["key.slash", "Subscription-first", "Local provider logins stay authoritative."],
                            ["arrow.triangle.branch", "Context preserved", "Tasks keep their messages and sessions."],
                            ["checkmark.shield", "You stay in control", "Ask, Auto, and Full access modes."]]
                    RowLayout {
                        id: tipRow
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.alignment: Qt.AlignTop
                        spacing: 9
                        Rectangle {
                            Layout.preferredWidth: 28; Layout.preferredHeight: 28; Layout.alignment: Qt.AlignTop; radius: 7; color: KestroveTheme.panel
                            ShellIcon { anchors.centerIn: parent; symbol: tipRow.modelData[0]; size: 12; color: KestroveTheme.acidSoft }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            Text { text: tipRow.modelData[1]; color: KestroveTheme.text; opacity: 0.82; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                            Text { text: tipRow.modelData[2]; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; wrapMode: Text.Wrap; Layout.fillWidth: true }
                        }
                    }
                }
            }
            Item { Layout.preferredHeight: 40 }
        }
    }
}
