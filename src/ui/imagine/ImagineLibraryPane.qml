import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Imagine

// The library part of the section: its empty state or the gallery, above the generator bar.
ColumnLayout {
    id: pane
    required property ImagineSectionPresenter presenter
    spacing: 0
    Loader {
        id: content
        // The empty state or the gallery, made anew when the library fills or empties.
        // Files loaded by URL: Qt 6.4's Loader cannot build a component bound to this file.
        readonly property bool empty: pane.presenter.showsEmpty
        Layout.fillWidth: true
        Layout.fillHeight: true
        // What was loaded last ("empty" or "gallery"): each is made once per change.
        property string loaded
        onEmptyChanged: load()
        Component.onCompleted: load()
        function load() {
            if (loaded === (empty ? "empty" : "gallery"))
                return
            loaded = empty ? "empty" : "gallery"
            if (empty)
                setSource(Qt.resolvedUrl("ImagineEmptyState.qml"))
            else
                setSource(Qt.resolvedUrl("ImagineGallery.qml"), { presenter: pane.presenter })
        }
    }
    ImagineGeneratorBar {
        presenter: pane.presenter
        Layout.fillWidth: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.bottomMargin: 18
    }
}
