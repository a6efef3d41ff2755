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
        // The install card or the library, made anew when Grok Build comes or goes. The
        // library is a file loaded by URL: Qt 6.4's Loader cannot build a component bound
        // to this file.
        readonly property bool install: section.showsInstall
        anchors.fill: parent
        // What was loaded last ("install" or "library"): each is made once per change.
        property string loaded
        onInstallChanged: load()
        Component.onCompleted: load()
        function load() {
            if (loaded === (install ? "install" : "library"))
                return
            loaded = install ? "install" : "library"
            if (install)
                sourceComponent = view.installCard
            else
                setSource(Qt.resolvedUrl("ImagineLibraryPane.qml"), { presenter: section })
        }
    }
}
