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
    // Each entry's height, and so the picker's once laid out: known before its entries are
    // built (the sidebar counts its navigator's first screenful from it).
    readonly property int rowHeight: 34
    readonly property real laidOutHeight: sections.count * rowHeight
        + Math.max(0, sections.count - 1) * spacing
    Repeater {
        model: ListModel {
            id: sections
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
            implicitHeight: picker.rowHeight
            text: title
            symbol: glyph
            selected: picker.presenter.section === entry.section
            onClicked: picker.presenter.selectSection(entry.section)
        }
    }
}
