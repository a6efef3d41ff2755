import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Shell

// The toolbar's button to the project's Git changes: its branch and, while there are any,
// the count of changed files. A file of its own, loaded by address, so that its types load
// the first time a project's conversation shows it.
ToolButton {
    id: gitButton
    objectName: "gitReviewButton"
    flat: true
    padding: 4
    implicitWidth: gitContent.implicitWidth + 8
    implicitHeight: 26
    focusPolicy: Qt.TabFocus
    Accessible.name: "Review Git changes"
    ToolTip.visible: hovered
    ToolTip.text: "Review Git changes"
    ToolTip.delay: 600
    onClicked: ShellState.panels.reviewGitChanges()
    contentItem: Row {
        id: gitContent
        spacing: 5
        ShellIcon { symbol: "arrow.triangle.branch"; size: 13; anchors.verticalCenter: parent.verticalCenter }
        Text { objectName: "gitBranch"; text: ShellState.toolbar.gitBranch; textFormat: Text.PlainText; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; anchors.verticalCenter: parent.verticalCenter }
        Rectangle {
            objectName: "gitChangeBadge"
            visible: ShellState.toolbar.gitChangeCount > 0
            anchors.verticalCenter: parent.verticalCenter
            height: 17
            width: Math.max(17, badgeText.implicitWidth + 8)
            radius: height / 2
            color: KestroveTheme.acid
            Text { id: badgeText; anchors.centerIn: parent; text: ShellState.toolbar.gitChangeCount; color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontCaption; font.bold: true; font.family: "monospace" }
        }
    }
    background: Rectangle {
        id: gitButtonBackground
        radius: 6
        color: gitButton.hovered ? KestroveTheme.panel : "transparent"
        FocusRing { shown: gitButton.visualFocus; cornerRadius: gitButtonBackground.radius }
    }
}
