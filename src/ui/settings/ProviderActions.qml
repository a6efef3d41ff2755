import QtQuick
import Kestrove.Controls

// "Refresh" and, while the runtime is installed, its sign-in button, at the trailing edge.
Item {
    id: actions
    property string primaryTitle
    property bool hasPrimary: false
    signal refresh()
    signal primary()
    height: 28
    Row {
        anchors.right: parent.right
        spacing: KestroveTheme.spacingM
        KestroveButton { objectName: "providerRefreshButton"; text: "Refresh"; compact: true; onClicked: actions.refresh() }
        KestroveButton {
            objectName: "providerPrimaryButton"
            visible: actions.hasPrimary
            text: actions.primaryTitle
            prominent: true
            compact: true
            onClicked: actions.primary()
        }
    }
}
