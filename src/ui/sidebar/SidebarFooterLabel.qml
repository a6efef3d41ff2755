import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls

// A footer button: symbol and title.
AbstractButton {
    id: footer
    focusPolicy: Qt.TabFocus
    property string symbol
    implicitHeight: 39
    leftPadding: 13
    rightPadding: 13
    hoverEnabled: true
    background: Rectangle {
        color: footer.hovered ? KestroveTheme.panel : "transparent"
        // Inside: the footer runs from edge to edge of the sidebar.
        FocusRing { shown: footer.visualFocus; anchors.margins: 2 }
    }
    contentItem: RowLayout {
        spacing: 9
        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            ShellIcon { anchors.centerIn: parent; symbol: footer.symbol; size: 13; color: KestroveTheme.acidSoft }
        }
        Text { text: footer.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; color: KestroveTheme.text; Layout.fillWidth: true }
    }
}
