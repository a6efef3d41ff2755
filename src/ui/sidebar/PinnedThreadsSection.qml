pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kestrove.Sidebar
import Kestrove.Common

// The pinned conversations.
ColumnLayout {
    id: pinned
    objectName: "pinnedSection"
    required property SidebarPresenterBase presenter
    required property SidebarThreadList threads
    spacing: 5
    SidebarSectionHeader { Layout.leftMargin: 7; symbol: "pin.fill"; title: "Pinned" }
    Repeater {
        model: pinned.threads
        delegate: SidebarThreadRow { Layout.fillWidth: true; presenter: pinned.presenter }
    }
}
