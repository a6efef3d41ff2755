pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls

// The five tabs with their symbols and count badges.
Item {
    id: bar
    property string selection
    property var badges: ({})
    signal selected(string tab)
    implicitHeight: row.implicitHeight + 14
    readonly property var tabs: [
        { name: "Context", symbol: "sidebar.right" },
        { name: "Changes", symbol: "arrow.triangle.branch" },
        { name: "Preview", symbol: "eye" },
        { name: "Background", symbol: "clock.arrow.circlepath" },
        { name: "Artifacts", symbol: "shippingbox" }
    ]
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 7
        spacing: KestroveTheme.spacingXS
        Repeater {
            model: bar.tabs
            delegate: AbstractButton {
                id: tab
                required property var modelData
                readonly property bool current: bar.selection === modelData.name
                readonly property string badge: bar.badges[modelData.name] || ""
                objectName: "inspectorTab" + modelData.name
                // Each tab asks for its name's width in the selected (heavier) type, so
                // selecting a tab moves none of them.
                Layout.fillWidth: true
                Layout.preferredWidth: selectedName.advanceWidth + 6
                Layout.minimumHeight: 37
                TextMetrics {
                    id: selectedName
                    text: tab.modelData.name
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                }
                ToolTip.visible: hovered
                ToolTip.text: modelData.name
                ToolTip.delay: 600
                onClicked: bar.selected(modelData.name)
                focusPolicy: Qt.TabFocus
                background: Rectangle {
                    radius: 7
                    color: tab.current ? KestroveTheme.selected : "transparent"
                    FocusRing { shown: tab.visualFocus; cornerRadius: parent.radius }
                }
                contentItem: Column {
                    spacing: 3
                    topPadding: 4
                    Item {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 22; height: 15
                        ShellIcon { anchors.centerIn: parent; symbol: tab.modelData.symbol; size: 13; color: tab.current ? KestroveTheme.text : KestroveTheme.dim }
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
                        text: tab.modelData.name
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
