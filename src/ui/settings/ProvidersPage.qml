import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The Providers destination: the overview bar, then the grouped provider list beside the
// selected provider's detail panel.
Item {
    id: page
    objectName: "providersPage"
    required property QtObject settings
    readonly property var pane: settings.pane

    // Scrolls the provider list just enough to show a row.
    function revealRow(row) {
        if (!row)
            return
        // The columns place their rows when they are next polished; place them now.
        if (row.parent && row.parent.forceLayout)
            row.parent.forceLayout()
        groups.forceLayout()
        const top = row.mapToItem(groups, 0, 0).y
        if (top < listScroll.contentY)
            listScroll.contentY = top
        else if (top + row.height > listScroll.contentY + listScroll.height)
            listScroll.contentY = Math.min(top + row.height - listScroll.height, Math.max(0, listScroll.contentHeight - listScroll.height))
    }

    ProviderOverviewBar {
        id: overview
        x: 20
        y: 20
        width: page.width - 40
        detectedCount: page.settings.detectedCount
        totalCount: page.settings.totalCount
        countLine: page.settings.countLine
        onRefresh: page.settings.refreshAll()
    }

    Item {
        id: providerPanel
        x: 20
        y: overview.y + overview.height + 14
        width: page.width - 40
        height: page.height - y - 20
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: KestroveTheme.panel
        }
        Item {
            anchors.fill: parent
            clip: true
            Rectangle {
                id: listColumn
                width: 220
                height: parent.height
                color: Qt.rgba(KestroveTheme.rail.r, KestroveTheme.rail.g, KestroveTheme.rail.b, 0.7)
                radius: 14
                Rectangle { anchors.right: parent.right; width: 14; height: parent.height; color: parent.color }
                Flickable {
                    id: listScroll
                    width: parent.width
                    height: parent.height - listHint.height
                    contentHeight: groups.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    Column {
                        id: groups
                        width: listScroll.width
                        Repeater {
                            model: page.settings.providerGroups
                            Column {
                                required property var modelData
                                width: groups.width
                                Text {
                                    leftPadding: 15
                                    topPadding: 14
                                    bottomPadding: 7
                                    text: modelData.title
                                    font.pixelSize: KestroveTheme.fontCaption
                                    font.weight: Font.Bold
                                    font.letterSpacing: 0.8
                                    color: KestroveTheme.muted
                                }
                                Repeater {
                                    model: modelData.members
                                    ProviderListButton {
                                        required property var modelData
                                        objectName: "providerRow_" + modelData.provider
                                        width: groups.width
                                        summary: modelData
                                        selected: modelData.selected
                                        onClicked: page.settings.selectedProvider = modelData.provider
                                        // The selected provider stays in sight in the list.
                                        onSelectedChanged: if (selected) Qt.callLater(page.revealRow, this)
                                        Component.onCompleted: if (selected) Qt.callLater(page.revealRow, this)
                                    }
                                }
                            }
                        }
                    }
                }
                Row {
                    id: listHint
                    anchors.bottom: parent.bottom
                    padding: 15
                    spacing: KestroveTheme.spacingS
                    ShellIcon { symbol: "slider.horizontal.3"; size: 11; color: KestroveTheme.dim }
                    Text {
                        width: listColumn.width - 30 - 17
                        wrapMode: Text.Wrap
                        text: "Select a connector to configure it"
                        font.pixelSize: KestroveTheme.fontCaption
                        font.weight: Font.Medium
                        color: KestroveTheme.muted
                    }
                }
            }
            Rectangle {
                id: listRule
                x: listColumn.width
                width: KestroveTheme.hairline
                height: parent.height
                color: KestroveTheme.line
            }
            Rectangle {
                x: listRule.x + listRule.width
                width: Math.max(0, parent.width - x)
                height: parent.height
                color: KestroveTheme.workspace
                Flickable {
                    id: detailScroll
                    anchors.fill: parent
                    contentHeight: detail.implicitHeight + 36
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}
                    ProviderDetailPanel {
                        id: detail
                        objectName: "providerDetailPanel"
                        x: 18
                        y: 18
                        width: detailScroll.width - 36
                        summary: page.settings.selectedSummary
                        Loader {
                            width: parent.width
                            sourceComponent: page.pane.kind === "local" ? localPane
                                : page.pane.kind === "tasklet" ? taskletPane : cliPane
                        }
                    }
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: "transparent"
            border.width: 1
            border.color: KestroveTheme.line
        }
    }

    Component {
        id: cliPane
        Column {
            objectName: "cliPane"
            spacing: 13
            ExecutableField {
                width: parent.width
                placeholder: page.pane.placeholder || ""
                path: page.pane.path || ""
                onEdited: (text) => page.settings.setExecutablePath(page.pane.provider, text)
                onChoose: page.settings.chooseExecutable(page.pane.provider)
            }
            SettingsHint {
                visible: page.pane.provider !== "glm" && page.pane.provider !== "claude"
                text: page.pane.hint || ""
                colorName: page.pane.hintColor || "muted"
            }
            Column {
                visible: page.pane.provider === "glm"
                width: parent.width
                spacing: KestroveTheme.spacingS
                SettingsFieldLabel { text: "Coding Plan model" }
                KestroveTextField {
                    objectName: "glmModelField"
                    width: parent.width
                    placeholderText: "zai-coding-plan/glm-4.7"
                    text: page.settings.glmModel
                    onTextEdited: page.settings.glmModel = text
                }
                SettingsHint {
                    objectName: "glmHint"
                    text: "Must begin with zai-coding-plan/glm- to prevent a metered-provider fallback."
                    colorName: page.pane.glmHintColor || "red"
                }
            }
            Column {
                visible: page.pane.provider === "claude"
                width: parent.width
                spacing: KestroveTheme.spacingS
                SettingsFieldLabel { text: "Model" }
                KestroveTextField {
                    objectName: "claudeModelField"
                    width: parent.width
                    placeholderText: "sonnet, opus, haiku, or a model ID"
                    text: page.settings.claudeModel
                    onTextEdited: page.settings.claudeModel = text
                }
            }
            SettingsHint {
                visible: page.pane.provider === "claude"
                text: page.pane.hint || ""
                colorName: "warning"
            }
            ProviderActions {
                width: parent.width
                primaryTitle: page.pane.primaryTitle || ""
                hasPrimary: !!page.pane.hasPrimary
                onRefresh: page.settings.refreshProvider(page.pane.provider)
                onPrimary: page.settings.runPrimaryAction(page.pane.provider)
            }
            InstallCommand {
                objectName: "installCommand"
                visible: (page.pane.installCommand || "").length > 0
                width: parent.width
                command: page.pane.installCommand || ""
                onCopy: page.settings.copyCommand(command)
            }
        }
    }

    Component {
        id: localPane
        Column {
            objectName: "localPane"
            spacing: 13
            Column {
                width: parent.width
                spacing: KestroveTheme.spacingS
                SettingsFieldLabel { text: "Runtime" }
                KestroveComboBox {
                    objectName: "localRuntimeKindPicker"
                    width: parent.width
                    model: page.settings.localRuntimeKinds
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: page.pane.kindIndex
                    displayText: currentIndex >= 0 ? currentText : ""
                    Accessible.name: "Runtime"
                    onActivated: (index) => page.settings.localRuntimeKind = page.settings.localRuntimeKinds[index].value
                }
            }
            Column {
                visible: !!page.pane.showsServerURL
                width: parent.width
                spacing: KestroveTheme.spacingS
                SettingsFieldLabel { text: "Server URL" }
                KestroveTextField {
                    objectName: "serverURLField"
                    width: parent.width
                    placeholderText: page.pane.serverURLPlaceholder || ""
                    text: page.settings.localRuntimeBaseURL
                    onTextEdited: page.settings.localRuntimeBaseURL = text
                }
                SettingsHint { text: "HTTP is accepted only for localhost and private-network addresses. Remote hosts must use HTTPS." }
            }
            Row {
                spacing: KestroveTheme.spacingM
                KestroveButton { objectName: "refreshDetectionButton"; text: "Refresh detection"; compact: true; onClicked: page.settings.refreshProvider("local") }
                SettingsHint {
                    objectName: "localStatusLine"
                    width: implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pane.statusLabel || ""
                    colorName: page.pane.statusColor || "muted"
                }
            }
            SettingsHint {
                objectName: "localDetailLine"
                visible: !!page.pane.showsDetail
                text: page.pane.detailText || ""
                colorName: page.pane.detailColor || "muted"
            }
            SettingsHint { text: "kestrove generates an isolated Grok Build ACP profile for the selected local model. It never changes ~/.grok/config.toml and strips metered API-key variables." }
            InstallCommand {
                objectName: "installCommand"
                visible: (page.pane.installCommand || "").length > 0
                width: parent.width
                command: page.pane.installCommand || ""
                onCopy: page.settings.copyCommand(command)
            }
        }
    }

    Component {
        id: taskletPane
        Column {
            objectName: "taskletPane"
            spacing: 13
            Column {
                width: parent.width
                spacing: KestroveTheme.spacingS
                SettingsFieldLabel { text: "Inbound webhook" }
                KestroveTextField {
                    objectName: "webhookField"
                    width: parent.width
                    placeholderText: "https://…"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    // A secret: readable only while it is being edited.
                    echoMode: TextInput.PasswordEchoOnEdit
                    text: page.settings.taskletWebhookURL
                    onTextEdited: page.settings.taskletWebhookURL = text
                }
                SettingsHint { text: "Create an inbound webhook in Tasklet and paste its HTTPS URL. The URL is treated as a secret and stored in this Mac’s Keychain." }
            }
            Item {
                width: parent.width
                height: 28
                Row {
                    spacing: KestroveTheme.spacingM
                    KestroveButton { objectName: "saveWebhookButton"; text: "Save webhook"; prominent: true; compact: true; onClicked: page.settings.saveWebhook() }
                    KestroveButton { objectName: "removeWebhookButton"; text: "Remove"; compact: true; onClicked: page.settings.removeWebhook() }
                }
                SettingsHint {
                    objectName: "taskletStatusLabel"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: implicitWidth
                    text: page.pane.status ? page.pane.status.label : ""
                    colorName: page.pane.status ? page.pane.status.color : "muted"
                }
            }
            SettingsHint { text: "A handoff sends event, session_id, workspace, prompt, and requested_at. Tasklet’s workflow chooses its own model and actions; kestrove reports whether the webhook accepted the task." }
        }
    }
}
