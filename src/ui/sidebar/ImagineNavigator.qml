pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Sidebar

// The Imagine section's navigator: the creation library and the generator's status.
ColumnLayout {
    id: navigator
    required property SidebarPresenter presenter
    spacing: 0
    ColumnLayout {
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 9
        spacing: 10
        Rectangle {
            objectName: "imagineLibrary"
            Layout.fillWidth: true
            implicitHeight: card.implicitHeight + 22
            radius: 9
            color: KestroveTheme.selected
            RowLayout {
                id: card
                anchors.fill: parent
                anchors.margins: 11
                spacing: 9
                Item {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    ShellIcon { anchors.centerIn: parent; symbol: "photo.on.rectangle.angled"; size: 16; color: KestroveTheme.acid }
                }
                ColumnLayout {
                    spacing: KestroveTheme.spacingXXS
                    Layout.fillWidth: true
                    Text { text: "Creation library"; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.Medium; color: KestroveTheme.text }
                    Text { objectName: "imagineCountLine"; text: navigator.presenter.imagineCountLine; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 5
            Layout.rightMargin: 5
            text: DesktopText.say("Images and videos generated through Grok Build stay local and open in their native Mac apps.")
            wrapMode: Text.Wrap
            lineHeight: 1.25
            font.pixelSize: KestroveTheme.fontCaption
            color: KestroveTheme.muted
        }
        Item { Layout.fillHeight: true }
    }
    Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
    RowLayout {
        objectName: "imagineFooter"
        Layout.fillWidth: true
        Layout.preferredHeight: 44
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        spacing: KestroveTheme.spacingM
        Rectangle {
            width: 6
            height: 6
            radius: 3
            color: navigator.presenter.imagineStatusColor === "red" ? KestroveTheme.red
                 : navigator.presenter.imagineStatusColor === "acid" ? KestroveTheme.acid
                 : navigator.presenter.imagineStatusColor === "warning" ? KestroveTheme.warning : KestroveTheme.dim
        }
        Text { objectName: "imagineStatusLabel"; text: navigator.presenter.imagineStatusLabel; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.muted }
        Item { Layout.fillWidth: true }
    }
}
