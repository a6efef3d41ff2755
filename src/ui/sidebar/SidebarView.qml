import QtQuick
import Kestrove.Shell

// The navigation sidebar; its content belongs to the sidebar's own views.
Rectangle {
    objectName: "sidebarView"
    color: KestroveTheme.sidebar
}
