import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Inspector

// The task inspector: tab bar, hairline and the selected tab, with the restore
// confirmation and the compare sheet it presents. The tab is the window panels' inspectorTab.
Rectangle {
    id: panel
    objectName: "taskContextPanel"
    color: KestroveTheme.canvas
    clip: true

    // The app's model and the window's panels, from the view that places the panel.
    property AppModel appModel
    property WindowPanels panels
    readonly property string selection: panels ? panels.inspectorTab : "Context"
    readonly property InspectorState inspector: InspectorState {
        model: panel.appModel
        panels: panel.panels
    }
    readonly property var tabOrder: ["Context", "Changes", "Preview", "Background", "Artifacts"]

    // Each time the panel comes on screen the instructions draft is loaded again.
    Component.onCompleted: inspector.panelShown()
    onVisibleChanged: if (visible) inspector.panelShown()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        InspectorTabBar {
            Layout.fillWidth: true
            selection: panel.selection
            changesBadge: panel.inspector.changesBadge
            backgroundBadge: panel.inspector.backgroundBadge
            artifactsBadge: panel.inspector.artifactsBadge
            onSelected: (tab) => panel.inspector.selectTab(tab)
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: KestroveTheme.hairline; color: KestroveTheme.line }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Math.max(0, panel.tabOrder.indexOf(panel.selection))
            ContextTab { inspector: panel.inspector }
            ChangesTab { inspector: panel.inspector }
            PreviewTab { inspector: panel.inspector }
            BackgroundTab { inspector: panel.inspector }
            ArtifactsTab { inspector: panel.inspector }
        }
    }

    // Built only while a restore waits for its answer: a dialog kept hidden at every size the
    // panel passes through measured its wrapped message over and again. The dialog and the
    // compare sheet are files made with the presenter as an initial property: Qt 6.4's Loader
    // cannot build a component bound to this file.
    Loader {
        active: panel.inspector.restorePending
        Component.onCompleted: setSource("RestoreConfirmation.qml", { inspector: panel.inspector })
    }
    Loader {
        active: panel.inspector.showCompare
        Component.onCompleted: setSource("ProviderCompareSheet.qml", { inspector: panel.inspector })
    }

    // The file chooser of the Preview tab: one file, from the project's folder on; made the
    // first time it is asked for.
    Connections {
        target: panel.inspector
        function onFileChooserRequested(folder: string): void {
            const chooser = fileChooser.built() as FileChooser
            chooser.folder = folder
            chooser.open()
        }
    }
    PopupLoader {
        id: fileChooser
        sourceComponent: FileChooser {
            objectName: "previewFileChooser"
            parent: Overlay.overlay
            title: "Choose a file to preview"
            acceptText: "Preview"
            filesOnly: true
            singleSelection: true
            onChosen: (paths) => panel.inspector.previewFileChosen(paths[0])
        }
    }
}
