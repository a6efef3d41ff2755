pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// Routing mode, the handoff policy, metered APIs, the session inbox and the approval mode.
Column {
    id: page
    objectName: "routingPage"
    required property SettingsPresenter settings
    readonly property routingState routing: settings.routing
    spacing: KestroveTheme.spacingXL

    SettingsSectionTitle {
        title: "Default model"
        detail: "Choose a provider or let kestrove hand work off when an allowance is exhausted."
    }
    Grid {
        id: grid
        width: page.width
        columns: 3
        spacing: 9
        // By count: each change of the routing state brings a new list, and a list model would
        // build the cards again and take the keys from the one just chosen.
        Repeater {
            model: page.routing.routingChoices.length
            RoutingChoice {
                required property int index
                readonly property settingsChoice option: page.routing.routingChoices[index]
                objectName: "routingChoice_" + option.mode
                width: (grid.width - 18) / 3
                choice: option
                enabled: page.routing.canChange
                onClicked: page.settings.chooseRoutingMode(option.mode)
            }
        }
    }
    KestroveCard {
        accent: true
        SettingsRow {
            icon: "arrow.triangle.branch"
            title: "Safe automatic handoff"
            detail: "Automatic routing moves to the next installed subscription only after the active provider explicitly reports an exhausted allowance. Login, network, and runtime errors never trigger a silent switch."
            ValuePill { text: "Context preserved" }
        }
    }
    KestroveCard {
        accent: page.routing.noMeteredAPIs
        SettingsRow {
            icon: "creditcard.trianglebadge.exclamationmark"
            title: "Block metered APIs"
            detail: "Exclude any current or future connector marked pay-per-use from automatic routing. Subscription, local-compute, and external-plan connectors remain available."
            SettingsSwitch {
                objectName: "blockMeteredSwitch"
                Accessible.name: "Block metered APIs"
                checked: page.routing.noMeteredAPIs
                onToggled: page.settings.model.noMeteredAPIs = checked
            }
        }
    }

    SettingsSectionTitle {
        title: "Session inbox"
        detail: "Bring recent tasks from supported provider runtimes into the matching kestrove project."
    }
    KestroveCard {
        objectName: "sessionInboxCard"
        accent: page.routing.importEnabled
        Item {
            width: parent.width
            height: Math.max(32, inboxTexts.implicitHeight)
            SettingsIcon { id: inboxIcon; systemName: "tray.full.fill"; selected: page.routing.importEnabled }
            Column {
                id: inboxTexts
                x: inboxIcon.width + 13
                width: parent.width - x - inboxControls.width - 13
                spacing: 3
                Text { text: "Automatically import active sessions"; font.pixelSize: KestroveTheme.fontBody; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text {
                    objectName: "inboxScanHint"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Scans local provider indexes every 30 seconds. No credentials or transcripts are copied."
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
            }
            Row {
                id: inboxControls
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 13
                KestroveSpinner {
                    visible: page.routing.scanning
                    running: visible
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                }
                KestroveButton {
                    objectName: "inboxRefreshButton"
                    text: "Refresh"
                    compact: true
                    enabled: !page.routing.scanning
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.settings.model.refreshExternalSessions()
                }
                SettingsSwitch {
                    objectName: "sessionImportSwitch"
                    Accessible.name: "Automatically import active sessions"
                    checked: page.routing.importEnabled
                    onToggled: page.settings.model.externalSessionImportEnabled = checked
                }
            }
        }
        SettingsDivider { visible: page.routing.showsInboxRows }
        Column {
            visible: page.routing.showsInboxRows
            width: parent.width
            spacing: 9
            Repeater {
                model: page.routing.inboxRows
                Item {
                    id: inboxRow
                    required property sessionInboxRow modelData
                    objectName: "inboxRow_" + modelData.provider
                    width: parent.width
                    height: 24
                    Item {
                        id: rowIcon
                        width: 18
                        height: 24
                        ShellIcon { anchors.centerIn: parent; symbol: inboxRow.modelData.icon; size: 12; color: KestroveTheme[inboxRow.modelData.status.color] }
                    }
                    Text {
                        x: rowIcon.width + 9
                        anchors.verticalCenter: parent.verticalCenter
                        text: inboxRow.modelData.label
                        font.pixelSize: KestroveTheme.fontCaption
                        font.weight: Font.Medium
                        color: KestroveTheme.text
                    }
                    StatusPill {
                        objectName: "inboxStatus_" + inboxRow.modelData.provider
                        anchors.right: parent.right
                        status: inboxRow.modelData.status
                        help: inboxRow.modelData.help
                    }
                }
            }
            Row {
                visible: page.routing.showsFooter
                spacing: 5
                ShellIcon { symbol: "clock"; size: 11; color: KestroveTheme.dim; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    id: lastChecked
                    objectName: "inboxLastChecked"
                    property int tick: 0
                    // Read again on each tick and each new scan. They are passed, not just
                    // named: the compiled binding drops a read whose value is not used.
                    text: lastChecked.lastCheckedText(tick, page.routing)
                    function lastCheckedText(tick: int, routing: routingState): string { return page.settings.lastCheckedText() }
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.dim
                    Timer { interval: 10000; repeat: true; running: parent.visible; onTriggered: lastChecked.tick++ }
                }
                Text {
                    objectName: "inboxNewCount"
                    visible: text.length > 0
                    text: page.routing.newText
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.acidSoft
                }
            }
        }
    }

    SettingsSectionTitle {
        title: "Approval mode"
        detail: "A consistent control layer mapped to each runtime’s native permissions."
    }
    Row {
        id: approvals
        width: page.width
        spacing: 9
        Repeater {
            model: page.routing.approvalChoices.length
            PermissionChoice {
                required property int index
                readonly property settingsChoice option: page.routing.approvalChoices[index]
                objectName: "approvalChoice_" + option.mode
                width: (approvals.width - 18) / 3
                choice: option
                enabled: page.routing.canChange
                onClicked: page.settings.chooseApprovalMode(option.mode)
            }
        }
    }
    SettingsNotice {
        objectName: "fullAccessNotice"
        visible: page.routing.fullAccess
        icon: "exclamationmark.shield.fill"
        title: "Full access is powerful"
        detail: "The selected runtime can skip ordinary approval prompts. Provider deny rules, hooks, and any configured sandbox still apply."
        color: KestroveTheme.warning
    }
}
