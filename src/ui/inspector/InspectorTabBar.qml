pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// The five tabs with their symbols and count badges.
Item {
    id: bar
    property string selection
    // The count badges of the tabs that have one; empty for none.
    property string changesBadge
    property string backgroundBadge
    property string artifactsBadge
    signal selected(string tab)
    implicitHeight: row.implicitHeight + 14
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 7
        spacing: KestroveTheme.spacingXS
        Repeater {
            model: ListModel {
                ListElement { name: "Context"; symbol: "sidebar.right" }
                ListElement { name: "Changes"; symbol: "arrow.triangle.branch" }
                ListElement { name: "Preview"; symbol: "eye" }
                ListElement { name: "Background"; symbol: "clock.arrow.circlepath" }
                ListElement { name: "Artifacts"; symbol: "shippingbox" }
            }
            delegate: AbstractButton {
                id: tab
                required property string name
                required property string symbol
                readonly property bool current: bar.selection === name
                readonly property string badge: name === "Changes" ? bar.changesBadge
                    : name === "Background" ? bar.backgroundBadge
                    : name === "Artifacts" ? bar.artifactsBadge : ""
                objectName: "inspectorTab" + name
                // Each tab asks for its name's width in the selected (heavier) type, so
                // selecting a tab moves none of them.
                Layout.fillWidth: true
                Layout.preferredWidth: selectedName.advanceWidth + 6
                Layout.minimumHeight: 37
                TextMetrics {
                    id: selectedName
                    text: tab.name
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                }
                ToolTip.visible: hovered
                ToolTip.text: name
                ToolTip.delay: 600
                onClicked: bar.selected(name)
                focusPolicy: Qt.TabFocus
                background: Rectangle {
                    id: tabBackground
                    radius: 7
                    color: tab.current ? KestroveTheme.selected : "transparent"
                    FocusRing { shown: tab.visualFocus; cornerRadius: tabBackground.radius }
                }
                contentItem: Column {
                    spacing: 3
                    topPadding: 4
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 22; height: 15
                        ShellIcon { anchors.centerIn: parent; symbol: tab.symbol; size: 13; color: tab.current ? KestroveTheme.text : KestroveTheme.dim }
                        Rectangle {
                            objectName: "badge"
                            visible: tab.badge.length > 0
                            x: parent.width - width / 2 + 8 - 6
                            y: -5
                            height: 15
                            width: Math.max(15, badgeText.implicitWidth + 6)
                            radius: height / 2
                            color: KestroveTheme.acidSoft
                            Text { id: badgeText; anchors.centerIn: parent; text: tab.badge; textFormat: Text.PlainText; color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontMini; font.bold: true }
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, tab.width - 2)
                        color: tab.current ? KestroveTheme.text : KestroveTheme.dim
                        font.pixelSize: KestroveTheme.fontCaption
                        font.weight: tab.current ? Font.DemiBold : Font.Normal
                    }
                }
            }
        }
    }
}
