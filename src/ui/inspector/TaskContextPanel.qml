import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// The task inspector: tab bar, hairline and the selected tab, with the restore
// confirmation and the compare sheet it presents. The tab is the model's inspectorTab.
Rectangle {
    id: panel
    objectName: "taskContextPanel"
    color: KestroveTheme.canvas
    clip: true

    // The app's model, from the view that places the panel.
    property QtObject appModel
    readonly property string selection: appModel ? appModel.inspectorTab : "Context"
    readonly property InspectorState inspector: InspectorState { model: panel.appModel }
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
            badges: ({ "Changes": panel.inspector.changesBadge,
                       "Background": panel.inspector.backgroundBadge,
                       "Artifacts": panel.inspector.artifactsBadge })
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

    Dialog {
        id: restoreDialog
        objectName: "restoreConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(380, (parent ? parent.width : 380) - 40)
        modal: true
        visible: panel.inspector.restorePending
        title: "Restore this checkpoint?"
        onClosed: panel.inspector.cancelRestore()
        background: Rectangle { color: KestroveTheme.panel; border.color: KestroveTheme.line; radius: 10 }
        header: Text {
            text: restoreDialog.title; textFormat: Text.PlainText
            color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCallout; font.weight: Font.DemiBold
            leftPadding: 18; rightPadding: 18; topPadding: 16
        }
        contentItem: Text {
            text: "kestrove will first save a recovery checkpoint, then restore the files and conversation to this point."
            textFormat: Text.PlainText; wrapMode: Text.Wrap
            color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption
        }
        footer: RowLayout {
            spacing: KestroveTheme.spacingM
            Item { Layout.fillWidth: true }
            Button { objectName: "restoreCancel"; text: "Cancel"; onClicked: panel.inspector.cancelRestore() }
            Button {
                objectName: "restoreConfirm"
                text: "Restore"
                Layout.rightMargin: 14
                Layout.bottomMargin: 12
                palette.buttonText: KestroveTheme.red
                onClicked: panel.inspector.confirmRestore()
            }
        }
    }

    Loader {
        active: panel.inspector.showCompare
        sourceComponent: ProviderCompareSheet {
            parent: Overlay.overlay
            inspector: panel.inspector
            onClosed: panel.inspector.showCompare = false
            Component.onCompleted: open()
        }
    }

    // The file chooser of the Preview tab.
    Connections {
        target: panel.inspector
        function onFileChooserRequested(folder) { fileChooser.startIn(folder) }
    }
    FileChooserDialog { id: fileChooser; onChosen: (url) => panel.inspector.previewFileChosen(url) }
}
