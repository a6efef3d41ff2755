pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Inspector

// Where the task works and how safely, the project's shared context, who takes the next
// turn, and the task's counts and plan.
ScrollView {
    id: tab
    objectName: "contextTab"
    required property InspectorState inspector
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    // The decision and hook fields live as long as the panel.
    property string decisionTitle
    property string decisionDetail
    property string hookPath
    property string hookEvent: "afterTask"

    ColumnLayout {
        width: tab.availableWidth - 28
        x: 14
        spacing: 18
        Item { Layout.preferredHeight: 0 }

        ContextHeading { text: "WORKSPACE" }
        BareButton {
            objectName: "projectCard"
            Layout.fillWidth: true
            implicitHeight: projectCard.implicitHeight
            onClicked: tab.inspector.revealProject()
            ringRadius: projectCard.radius
            contentItem: KestroveCard {
                id: projectCard
                radius: 10
                spacing: KestroveTheme.spacingM
                compact: true
                ColumnLayout {
                    width: parent.width
                    spacing: projectCard.spacing
                    RowLayout {
                        Layout.fillWidth: true
                        ShellIcon { symbol: "folder.fill"; color: KestroveTheme.acidSoft }
                        Item { Layout.fillWidth: true }
                        ShellIcon { symbol: "arrow.up.forward"; size: 11; color: KestroveTheme.dim }
                    }
                    Text { Layout.fillWidth: true; objectName: "projectName"; text: tab.inspector.projectName; textFormat: Text.PlainText; elide: Text.ElideRight; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCallout; font.weight: Font.DemiBold }
                    Text { Layout.fillWidth: true; objectName: "projectPath"; text: tab.inspector.projectPath; textFormat: Text.PlainText; elide: Text.ElideMiddle; maximumLineCount: 2; wrapMode: Text.WrapAnywhere; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.family: "monospace" }
                }
            }
        }

        ContextHeading { text: "TASK SAFETY" }
        KestroveCard {
            id: safetyCard
            Layout.fillWidth: true
            compact: true
            ColumnLayout {
                width: parent.width
                spacing: safetyCard.spacing
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 7
                    Repeater {
                        model: ListModel {
                            ListElement { mode: "shared"; title: "Shared"; symbol: "folder" }
                            ListElement { mode: "isolated"; title: "Isolated"; symbol: "square.stack.3d.up.fill" }
                        }
                        delegate: AbstractButton {
                            id: modeButton
                            required property string mode
                            required property string title
                            required property string symbol
                            readonly property bool current: tab.inspector.workspaceMode === mode
                            objectName: "mode" + title
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            Layout.minimumHeight: 30
                            enabled: mode === "shared" ? tab.inspector.sharedEnabled : tab.inspector.isolatedEnabled
                            opacity: enabled ? 1 : 0.45
                            focusPolicy: Qt.TabFocus
                            onClicked: tab.inspector.setWorkspaceMode(mode)
                            background: Rectangle {
                                id: modeButtonBackground
                                radius: 8
                                color: modeButton.current ? KestroveTheme.acid : KestroveTheme.panel
                                border.color: modeButton.current ? "transparent" : KestroveTheme.line
                                FocusRing { shown: modeButton.visualFocus; cornerRadius: modeButtonBackground.radius }
                            }
                            contentItem: Row {
                                spacing: KestroveTheme.spacingS
                                Item { width: Math.max(0, (modeButton.width - modeIcon.width - modeTitle.implicitWidth - 6) / 2); height: 1 }
                                ShellIcon { id: modeIcon; anchors.verticalCenter: parent.verticalCenter; symbol: modeButton.symbol; size: 12; color: modeButton.current ? KestroveTheme.acidInk : KestroveTheme.muted }
                                Text { id: modeTitle; anchors.verticalCenter: parent.verticalCenter; text: modeButton.title; color: modeButton.current ? KestroveTheme.acidInk : KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                            }
                        }
                    }
                }
                Text { Layout.fillWidth: true; text: tab.inspector.modeDescription; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                BareButton {
                    objectName: "createCheckpoint"
                    enabled: tab.inspector.checkpointEnabled
                    opacity: enabled ? 1 : 0.45
                    onClicked: tab.inspector.createCheckpoint()
                    contentItem: Row {
                        spacing: KestroveTheme.spacingS
                        ShellIcon { symbol: "clock.arrow.circlepath"; size: 12; color: KestroveTheme.acidSoft }
                        Text { text: "Create checkpoint"; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    }
                }
            }
        }

        ContextHeading { text: "PROJECT CONTEXT" }
        KestroveCard {
            id: instructionsCard
            Layout.fillWidth: true
            compact: true
            ColumnLayout {
                width: parent.width
                spacing: instructionsCard.spacing
                Rectangle {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 72
                    implicitHeight: Math.max(72, instructions.implicitHeight + 14)
                    radius: 7
                    color: KestroveTheme.workspace
                    border.color: KestroveTheme.line
                    KestroveTextArea {
                        id: instructions
                        objectName: "instructionsEditor"
                        anchors.fill: parent
                        anchors.margins: 7
                        padding: 0
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        color: KestroveTheme.text
                        font.pixelSize: KestroveTheme.fontCaption
                        background: null
                        text: tab.inspector.instructionsDraft
                        onTextChanged: if (text !== tab.inspector.instructionsDraft) tab.inspector.instructionsDraft = text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text { text: "Shared with every provider and handoff"; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                    Item { Layout.fillWidth: true }
                    KestroveButton { objectName: "saveInstructions"; variant: "inline"; text: "Save"; prominent: true; onClicked: tab.inspector.saveInstructions() }
                }
                Repeater {
                    model: tab.inspector.sourceRows
                    delegate: RowLayout {
                        id: sourceRow
                        required property string key
                        Layout.fillWidth: true
                        spacing: KestroveTheme.spacingS
                        ShellIcon { symbol: "doc.badge.gearshape"; size: 11 }
                        Text { Layout.fillWidth: true; text: sourceRow.key; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                        ShellIcon { symbol: "checkmark.circle.fill"; size: 11; color: KestroveTheme.acidSoft }
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: KestroveTheme.line }
                KestroveTextField {
                    objectName: "decisionTitle"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    placeholderText: "Decision title"
                    font.weight: Font.DemiBold
                    background: null; leftPadding: 4; rightPadding: 0
                    text: tab.decisionTitle
                    onTextChanged: tab.decisionTitle = text
                }
                KestroveTextField {
                    objectName: "decisionDetail"
                    Layout.fillWidth: true
                    implicitHeight: contentHeight
                    placeholderText: "What should future agents remember?"
                    background: null; leftPadding: 4; rightPadding: 0
                    text: tab.decisionDetail
                    onTextChanged: tab.decisionDetail = text
                }
                BareButton {
                    objectName: "addDecision"
                    contentItem: Text { text: "Add decision"; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    onClicked: {
                        tab.inspector.addDecision(tab.decisionTitle, tab.decisionDetail)
                        tab.decisionTitle = ""
                        tab.decisionDetail = ""
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: KestroveTheme.line; visible: tab.inspector.hookRows.count > 0 }
                Repeater {
                    model: tab.inspector.hookRows
                    delegate: RowLayout {
                        id: hookRow
                        required property string key
                        required property string path
                        required property string event
                        Layout.fillWidth: true
                        spacing: KestroveTheme.spacingS
                        ShellIcon { symbol: "terminal"; size: 11 }
                        Column {
                            Layout.fillWidth: true
                            spacing: 1
                            Text { width: parent.width; text: hookRow.path; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                            Text { text: hookRow.event; textFormat: Text.PlainText; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                        }
                        IconButton { symbol: "xmark"; help: "Remove hook"; onClicked: tab.inspector.removeHook(hookRow.key) }
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: KestroveTheme.line }
                RowLayout {
                    Layout.fillWidth: true
                    KestroveTextField {
                        objectName: "hookPath"
                        Layout.fillWidth: true
                        implicitHeight: contentHeight
                        placeholderText: ".kestrove/hooks/after-task"
                        font.family: "monospace"
                        background: null; leftPadding: 4; rightPadding: 0
                        text: tab.hookPath
                        onTextChanged: tab.hookPath = text
                    }
                    KestroveComboBox {
                        objectName: "hookEvent"
                        Layout.preferredWidth: 105
                        font.pixelSize: KestroveTheme.fontCaption
                        textRole: "label"
                        valueRole: "event"
                        model: [ { event: "beforeTask", label: "Before task" },
                                 { event: "afterTask", label: "After task" },
                                 { event: "taskFailed", label: "When task fails" } ]
                        Component.onCompleted: currentIndex = indexOfValue(tab.hookEvent)
                        onActivated: tab.hookEvent = currentValue
                    }
                    IconButton {
                        objectName: "addHook"
                        symbol: "plus"
                        help: "Add hook"
                        onClicked: {
                            tab.inspector.addHook(tab.hookPath, tab.hookEvent)
                            tab.hookPath = ""
                        }
                    }
                }
                Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Only executable files inside the project run; hooks time out after 30 seconds."; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
            }
        }

        ContextHeading { text: "USE MODEL" }
        GridLayout {
            Layout.fillWidth: true
            columns: 3
            rowSpacing: 5
            columnSpacing: 5
            Repeater {
                model: tab.inspector.routeRows
                delegate: AbstractButton {
                    id: route
                    required property string key
                    required property string title
                    required property string help
                    required property string symbol
                    required property bool selected
                    objectName: "route_" + key
                    Layout.fillWidth: true
                    Layout.preferredWidth: 10
                    Layout.minimumHeight: 46
                    enabled: tab.inspector.routingEnabled
                    opacity: enabled ? 1 : 0.5
                    ToolTip.visible: hovered
                    ToolTip.text: help
                    ToolTip.delay: 600
                    focusPolicy: Qt.TabFocus
                    onClicked: tab.inspector.setRoutingMode(key)
                    background: Rectangle {
                        id: routeBackground
                        radius: 8
                        color: route.selected ? KestroveTheme.selected : KestroveTheme.panel
                        border.color: route.selected ? Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.28) : KestroveTheme.line
                        FocusRing { shown: route.visualFocus; cornerRadius: routeBackground.radius }
                    }
                    contentItem: Column {
                        spacing: 5
                        topPadding: 8
                        ShellIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: route.symbol; size: 12; color: route.selected ? KestroveTheme.acid : KestroveTheme.muted }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: route.title; color: route.selected ? KestroveTheme.acid : KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium }
                    }
                }
            }
        }
        KestroveCard {
            id: routeCard
            Layout.fillWidth: true
            padding: 10
            spacing: KestroveTheme.spacingM
            radius: 8
            compact: true
            ColumnLayout {
                width: parent.width
                spacing: routeCard.spacing
                RowLayout {
                    Layout.fillWidth: true
                    ShellIcon { symbol: "point.3.connected.trianglepath.dotted"; size: 12; color: KestroveTheme.text }
                    Text { objectName: "routeTitle"; text: tab.inspector.routeTitle; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    Item { Layout.fillWidth: true }
                    KestroveButton {
                        id: handoffButton
                        objectName: "handoffMenuButton"
                        text: "Handoff"
                        variant: "inline"
                        onClicked: handoffMenu.popup(handoffButton, 0, handoffButton.height)
                        KestroveMenu {
                            id: handoffMenu
                            objectName: "handoffMenu"
                            Instantiator {
                                model: tab.inspector.providerRows
                                delegate: KestroveMenu {
                                    id: handoffProvider
                                    required property string key
                                    required property string label
                                    required property bool usable
                                    title: label
                                    enabled: usable
                                    KestroveMenuItem { text: "Next message only"; onTriggered: tab.inspector.handoff(handoffProvider.key, "next_message") }
                                    KestroveMenuItem { text: "Continue this task"; onTriggered: tab.inspector.handoff(handoffProvider.key, "continue_task") }
                                }
                                onObjectAdded: (index, object) => handoffMenu.insertMenu(index, object)
                                onObjectRemoved: (index, object) => handoffMenu.removeMenu(object)
                            }
                            KestroveMenuSeparator {}
                            KestroveMenuItem { text: "Follow Auto routing"; onTriggered: tab.inspector.followAutoRouting() }
                        }
                    }
                }
                Text { Layout.fillWidth: true; objectName: "routeReason"; text: tab.inspector.routeReason; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption }
                BareButton {
                    objectName: "branchAndCompare"
                    onClicked: tab.inspector.showCompare = true
                    contentItem: Row {
                        spacing: KestroveTheme.spacingS
                        ShellIcon { symbol: "arrow.triangle.branch"; size: 12; color: KestroveTheme.acidSoft }
                        Text { text: "Branch & compare two providers"; color: KestroveTheme.acidSoft; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    }
                }
            }
        }
        KestroveCard {
            id: branchCard
            Layout.fillWidth: true
            padding: 10
            radius: 8
            compact: true
            ColumnLayout {
                width: parent.width
                spacing: branchCard.spacing
                RowLayout {
                    spacing: KestroveTheme.spacingS
                    ShellIcon { symbol: "checkmark.shield.fill"; size: 12; color: KestroveTheme.acid }
                    Text { text: "Context preserved"; color: KestroveTheme.text; opacity: 0.84; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
                    Item { Layout.fillWidth: true }
                }
            }
        }

        ContextHeading { text: "TASK CONTEXT" }
        RowLayout {
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingS
            ContextMetric { objectName: "metricMessages"; value: String(tab.inspector.messageCount); label: "Messages" }
            ContextMetric { objectName: "metricSessions"; value: String(tab.inspector.sessionCount); label: "Sessions" }
            ContextMetric { objectName: "metricRemote"; value: String(tab.inspector.remoteCount); label: "Remote" }
        }

        ContextHeading { text: "CURRENT PLAN"; visible: tab.inspector.planRows.count > 0 }
        Column {
            Layout.fillWidth: true
            visible: tab.inspector.planRows.count > 0
            spacing: 9
            Repeater {
                model: tab.inspector.planRows
                delegate: Row {
                    id: planRow
                    required property string content
                    required property bool done
                    width: parent.width
                    spacing: KestroveTheme.spacingM
                    Rectangle { y: 4; width: 6; height: 6; radius: 3; color: planRow.done ? KestroveTheme.acid : KestroveTheme.dim }
                    Text { width: parent.width - 14; text: planRow.content; textFormat: Text.PlainText; wrapMode: Text.Wrap; maximumLineCount: 3; elide: Text.ElideRight; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption }
                }
            }
        }
        Item { Layout.preferredHeight: 8 }
    }
}
