import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Imagine

// The Imagine section: the install card while Grok Build is missing, else the library
// (its empty state or the gallery) above the generator bar. State and actions are the
// presenter's; the list is the library the window was made with.
Rectangle {
    id: view
    objectName: "imagineView"
    color: KestroveTheme.workspace
    // The runtime install card, handed in by the shell that places this section.
    property Component installCard: null

    ImagineSectionPresenter {
        id: section
        objectName: "imagineSectionPresenter"
        library: ImagineLibraryModel
    }

    Loader {
        anchors.fill: parent
        sourceComponent: section.showsInstall ? view.installCard : library
    }

    Component {
        id: library
        ColumnLayout {
            spacing: 0
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: section.showsEmpty ? emptyState : gallery
            }
            ImagineGeneratorBar {
                presenter: section
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 18
            }
        }
    }

    Component { id: emptyState; ImagineEmptyState {} }
    Component { id: gallery; ImagineGallery { presenter: section } }
}
