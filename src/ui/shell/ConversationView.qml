import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Composer
import Kestrove.Shell
import Kestrove.Transcript

// The conversation pane: transcript area, plan strip and composer, with the task
// inspector docked beside them from 840 points of width, floating over them below that.
Rectangle {
    id: pane
    objectName: "conversationView"
    color: KestroveTheme.workspace
    readonly property bool docked: TranscriptState.docksInspector(width)
    readonly property bool showsDocked: TranscriptState.showsInspector && docked
    readonly property bool showsFloating: TranscriptState.showsInspector && !docked
    readonly property real dockedWidth: TranscriptState.dockedInspectorWidth(width, TranscriptState.inspectorWidth)
    readonly property real floatingWidth: TranscriptState.floatingInspectorWidth(width)

    // The transcript, the plan strip and the composer, one below the other. (The column lays
    // them out itself, in no frame of its own: Qt's hover check, run on every frame in which an
    // item changed, maps the pointer into every item between the window and the one under it.)
    ColumnLayout {
        id: transcriptColumn
        objectName: "transcriptColumn"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: pane.showsDocked ? pane.width - pane.dockedWidth - KestroveTheme.hairline : pane.width
        spacing: 0
        Loader {
            id: transcriptArea
            objectName: "transcriptArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            // By address: each page's types load the first time it shows.
            source: TranscriptState.transcriptPage
        }
        // Built the first time there is a plan to show, its types loaded then (by address).
        Loader {
            active: TranscriptState.showsPlan || item !== null
            visible: TranscriptState.showsPlan
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(780, transcriptColumn.width - 40)
            Layout.bottomMargin: 8
            source: "PlanStripPage.qml"
        }
        ChatComposer {
            appModel: ShellState.model
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
        }
    }

    Rectangle {
        objectName: "inspectorDivider"
        visible: pane.showsDocked
        x: transcriptColumn.width
        width: KestroveTheme.hairline
        height: pane.height
        color: KestroveTheme.line
    }
    Item {
        id: dockedInspector
        objectName: "dockedInspector"
        visible: pane.showsDocked
        anchors.right: parent.right
        width: pane.dockedWidth
        height: pane.height
        Loader {
            anchors.fill: parent
            active: pane.showsDocked
            source: "InspectorPage.qml"
        }
        // The resize handle over the inspector's leading edge.
        MouseArea {
            id: handle
            objectName: "inspectorResizeHandle"
            width: 8
            height: parent.height
            hoverEnabled: true
            cursorShape: Qt.SplitHCursor
            preventStealing: true
            property real startSceneX: 0
            property real startWidth: 0
            property bool dragging: false
            onPressed: (mouse) => {
                startSceneX = mapToItem(null, mouse.x, mouse.y).x
                startWidth = pane.dockedWidth
                dragging = false
            }
            onPositionChanged: (mouse) => {
                if (!pressed)
                    return
                const movement = mapToItem(null, mouse.x, mouse.y).x - startSceneX
                if (!dragging && Math.abs(movement) < 10)
                    return
                dragging = true
                TranscriptState.inspectorWidth = TranscriptState.draggedInspectorWidth(startWidth, movement)
            }
            onReleased: dragging = false
            ToolTipArea { text: "Drag to resize the canvas"; hovered: handle.containsMouse && !handle.pressed }
        }
    }

    Rectangle {
        id: backdrop
        objectName: "inspectorBackdrop"
        anchors.fill: parent
        color: "black"
        visible: opacity > 0
        opacity: pane.showsFloating ? 0.32 : 0
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        MouseArea { anchors.fill: parent; onClicked: TranscriptState.hideInspector() }
    }
    Rectangle {
        id: floatingInspector
        objectName: "floatingInspector"
        // How far the panel has come in from the pane's trailing edge (0: out of sight, 1: all
        // in). Only its showing and hiding slide: a change of the pane's own size places it at
        // once. (Sliding its place itself, it started at the pane's leading edge, where it
        // stood while the window was first laid out, and crossed the pane on the window's
        // first frames, over what they show.)
        property real reveal: pane.showsFloating ? 1 : 0
        Behavior on reveal { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        width: pane.floatingWidth
        height: pane.height
        x: pane.width - width * reveal
        visible: pane.showsFloating || reveal > 0
        color: KestroveTheme.canvas
        // The shadow on the leading side.
        Rectangle { anchors.right: parent.left; width: 24; height: parent.height; opacity: 0.38
            gradient: Gradient { orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "black" } } }
        // Clicks inside the panel stay there.
        MouseArea { anchors.fill: parent }
        Loader {
            anchors.fill: parent
            active: pane.showsFloating
            source: "InspectorPage.qml"
        }
    }
}
