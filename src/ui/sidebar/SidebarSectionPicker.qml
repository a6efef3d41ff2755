pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Sidebar

// The section switch: Chat, Code and Imagine, the presenter's section selected.
ColumnLayout {
    id: picker
    objectName: "sectionPicker"
    required property SidebarPresenter presenter
    spacing: KestroveTheme.spacingXXS
    Repeater {
        model: ListModel {
            ListElement { title: "Chat"; glyph: "bubble.left.and.bubble.right"; section: "chat" }
            ListElement { title: "Code"; glyph: "chevron.left.forwardslash.chevron.right"; section: "build" }
            ListElement { title: "Imagine"; glyph: "sparkles"; section: "imagine" }
        }
        delegate: SidebarSectionButton {
            id: entry
            required property string title
            required property string glyph
            required property string section
            objectName: "sectionButton:" + section
            Layout.fillWidth: true
            text: title
            symbol: glyph
            selected: picker.presenter.section === entry.section
            onClicked: picker.presenter.selectSection(entry.section)
        }
    }
}
