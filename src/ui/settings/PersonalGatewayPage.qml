pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// The Personal Gateway: the server switch and address, the compatibility endpoints, site
// keys and recent jobs. `gateway` is the page's presenter, made when the page is shown.
Column {
    id: page
    objectName: "personalGatewayPage"
    required property SettingsPresenter settings
    required property GatewayPresenter gateway
    spacing: 16

    SettingsSectionTitle {
        title: "Private development gateway"
        detail: DesktopText.say("Use local models through familiar API formats, or queue longer agent work through the subscriptions connected to this Mac.")
    }

    KestroveCard {
        objectName: "gatewayServerCard"
        accent: page.gateway.enabled
        Item {
            width: parent.width
            height: Math.max(32, serverTexts.implicitHeight)
            SettingsIcon { id: serverIcon; systemName: "server.rack"; selected: page.gateway.enabled; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: serverTexts
                x: serverIcon.width + 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Personal Gateway" }
                Row {
                    spacing: 6
                    Rectangle { width: 6; height: 6; radius: 3; color: KestroveTheme[page.gateway.stateColor]; anchors.verticalCenter: parent.verticalCenter }
                    SettingsRowDetail { objectName: "gatewayState"; text: page.gateway.stateText }
                    SettingsRowDetail { objectName: "gatewayActive"; visible: text.length > 0; text: page.gateway.activeText }
                }
            }
            SettingsSwitch {
                objectName: "gatewaySwitch"
                Accessible.name: "Personal Gateway"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: page.gateway.enabled
                onToggled: page.gateway.setEnabled(checked)
            }
        }
        SettingsDivider { visible: page.gateway.enabled }
        Item {
            visible: page.gateway.enabled
            width: parent.width
            height: Math.max(30, listenTexts.implicitHeight)
            Column {
                id: listenTexts
                width: parent.width - listenPicker.width - 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Listen on" }
                SettingsRowDetail { objectName: "listenDetail"; width: parent.width; text: page.gateway.listenDetail }
            }
            KestroveComboBox {
                id: listenPicker
                objectName: "listenPicker"
                width: 165
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                model: [DesktopText.say("This Mac only"), "Private network"]
                currentIndex: page.gateway.listenModeIndex
                Accessible.name: "Listen on"
                onActivated: (index) => page.gateway.setListenModeIndex(index)
            }
        }
        Item {
            visible: page.gateway.enabled
            width: parent.width
            height: 28
            TextEdit {
                objectName: "gatewayBaseURL"
                width: parent.width - copyURL.width - 8
                anchors.verticalCenter: parent.verticalCenter
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: page.gateway.baseURL
                font.family: "monospace"
                font.pixelSize: 11
                color: KestroveTheme.text
                clip: true
            }
            KestroveButton {
                id: copyURL
                objectName: "copyBaseURLButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Copy URL"
                compact: true
                onClicked: page.gateway.copyText(page.gateway.baseURL)
            }
        }
    }

    SettingsNotice {
        icon: "lock.shield.fill"
        title: "Backend only"
        detail: DesktopText.say("Never put a site key in browser JavaScript. Keep it in your website backend, restrict it to the minimum projects and providers, and use a private VPN or HTTPS tunnel outside your LAN. Provider credentials never leave this Mac.")
        color: KestroveTheme.warning
    }

    SettingsSectionTitle {
        visible: page.gateway.enabled
        title: "Local API compatibility"
        detail: "Point existing SDKs at kestrove while keeping inference on the local runtime selected under Providers."
    }
    KestroveCard {
        objectName: "compatibilityCard"
        visible: page.gateway.enabled
        accent: page.gateway.localReady
        Item {
            width: parent.width
            height: Math.max(32, localTexts.implicitHeight)
            SettingsIcon { id: cpuIcon; systemName: "cpu.fill"; selected: page.gateway.localReady; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: localTexts
                x: cpuIcon.width + 12
                width: parent.width - x - localPill.width - 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Local inference" }
                SettingsRowDetail { width: parent.width; text: page.gateway.localLabel; color: page.gateway.localReady ? KestroveTheme.acidSoft : KestroveTheme.muted }
            }
            ValuePill {
                id: localPill
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: page.gateway.localReady ? "Ready" : "Set up runtime"
                warning: !page.gateway.localReady
            }
        }
        Repeater {
            model: page.gateway.endpoints
            Column {
                id: endpointRow
                required property gatewayEndpoint modelData
                required property int index
                width: parent.width
                spacing: 14
                SettingsDivider {}
                Item {
                    objectName: "endpoint_" + endpointRow.modelData.name
                    width: parent.width
                    height: Math.max(28, endpointTexts.implicitHeight)
                    Column {
                        id: endpointTexts
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        SettingsRowTitle { text: endpointRow.modelData.name }
                        SettingsRowDetail { text: endpointRow.modelData.detail }
                    }
                    TextEdit {
                        objectName: "endpointURL"
                        width: Math.min(260, implicitWidth)
                        anchors.right: copyEndpoint.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        readOnly: true
                        selectByMouse: true
                        textFormat: TextEdit.PlainText
                        horizontalAlignment: TextEdit.AlignRight
                        text: endpointRow.modelData.url
                        font.family: "monospace"
                        font.pixelSize: 11
                        color: KestroveTheme.text
                        clip: true
                    }
                    KestroveButton {
                        id: copyEndpoint
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Copy"
                        compact: true
                        onClicked: page.gateway.copyText(endpointRow.modelData.url)
                    }
                }
            }
        }
        SettingsHint {
            text: "These routes require a site key that includes Local. Vendor model names fall back to your loaded local model, and every response identifies the real backend in X-Kestrove-* headers. Claude, Codex, Grok, Kimi, and GLM subscriptions remain available through /v1/jobs."
        }
    }

    SettingsSectionTitle {
        visible: page.gateway.enabled
        title: "Site keys"
        detail: "Each key is shown once and can submit only within its selected scope."
    }
    KestroveCard {
        objectName: "newKeyCard"
        visible: page.gateway.enabled && page.gateway.hasRevealedKey
        accent: true
        Column {
            width: parent.width
            spacing: 9
            Item {
                width: parent.width
                height: 28
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    ShellIcon { symbol: "key.fill"; size: 12; color: KestroveTheme.text; anchors.verticalCenter: parent.verticalCenter }
                    SettingsRowTitle { objectName: "newKeyTitle"; text: "Copy this key now" }
                }
                KestroveButton {
                    objectName: "doneKeyButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Done"
                    compact: true
                    onClicked: page.gateway.finishRevealedKey()
                }
            }
            Rectangle {
                width: parent.width
                height: secretText.implicitHeight + 20
                radius: 8
                color: KestroveTheme.workspace
                TextEdit {
                    id: secretText
                    objectName: "revealedKey"
                    x: 10
                    y: 10
                    width: parent.width - 20
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    textFormat: TextEdit.PlainText
                    text: page.gateway.revealedKey
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: KestroveTheme.acidSoft
                }
            }
            Item {
                width: parent.width
                height: Math.max(34, storedNote.implicitHeight)
                Text {
                    id: storedNote
                    width: parent.width - copyKey.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap
                    text: "kestrove stores only its SHA-256 hash and cannot reveal it again."
                    font.pixelSize: 11
                    color: KestroveTheme.muted
                }
                KestroveButton {
                    id: copyKey
                    objectName: "copyKeyButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Copy key"
                    prominent: true
                    compact: true
                    onClicked: page.gateway.copyRevealedKey()
                }
            }
        }
    }
    Repeater {
        model: page.gateway.enabled ? page.gateway.keys : null
        KestroveCard {
            required property string keyID
            required property string name
            required property string scopeLine
            required property string usageLine
            id: keyCard
            objectName: "siteKeyCard"
            Item {
                width: parent.width
                height: Math.max(32, keyTexts.implicitHeight)
                SettingsIcon { id: keyIcon; systemName: "key.fill" }
                Column {
                    id: keyTexts
                    x: keyIcon.width + 12
                    width: parent.width - x - revoke.width - 12
                    spacing: 4
                    SettingsRowTitle { objectName: "siteKeyName"; text: keyCard.name; textFormat: Text.PlainText; width: parent.width; elide: Text.ElideRight }
                    SettingsRowDetail { objectName: "siteKeyScope"; width: parent.width; text: keyCard.scopeLine; textFormat: Text.PlainText }
                    SettingsRowDetail { objectName: "siteKeyUsage"; width: parent.width; text: keyCard.usageLine }
                }
                KestroveButton {
                    id: revoke
                    objectName: "revokeKeyButton"
                    anchors.right: parent.right
                    text: "Revoke"
                    compact: true
                    onClicked: page.gateway.revokeKey(keyCard.keyID)
                }
            }
        }
    }
    KestroveCard {
        objectName: "keyFormCard"
        visible: page.gateway.enabled
        Column {
            width: parent.width
            spacing: 13
            Text { text: "Create a scoped key"; font.pixelSize: 13; font.weight: Font.DemiBold; color: KestroveTheme.text }
            Column {
                width: parent.width
                spacing: 6
                SettingsFieldLabel { text: "Name" }
                KestroveTextField {
                    objectName: "keyNameField"
                    width: parent.width
                    placeholderText: "My website"
                    text: page.gateway.keyName
                    onTextEdited: page.gateway.keyName = text
                }
            }
            Column {
                width: parent.width
                spacing: 7
                SettingsFieldLabel { text: "Projects" }
                SettingsHint {
                    objectName: "noProjectsHint"
                    visible: !page.gateway.hasWorkspaces
                    text: "Open a project in kestrove before creating a key."
                }
                Grid {
                    id: projectGrid
                    visible: page.gateway.hasWorkspaces
                    width: parent.width
                    columns: 2
                    columnSpacing: 7
                    rowSpacing: 7
                    // By count: a toggle brings a new list, and a list model would build
                    // the chips again and take the keys from the one just toggled.
                    Repeater {
                        model: page.gateway.workspaceChips.length
                        ScopeChip {
                            required property int index
                            readonly property gatewayChip chip: page.gateway.workspaceChips[index]
                            objectName: "projectChip"
                            width: (projectGrid.width - 7) / 2
                            text: chip.title
                            symbol: chip.icon
                            selected: chip.selected
                            onClicked: page.gateway.toggleWorkspace(chip.path)
                        }
                    }
                }
            }
            Column {
                width: parent.width
                spacing: 7
                SettingsFieldLabel { text: "Providers" }
                Grid {
                    id: providerGrid
                    width: parent.width
                    columns: 3
                    columnSpacing: 7
                    rowSpacing: 7
                    Repeater {
                        model: page.gateway.providerChips.length
                        ScopeChip {
                            required property int index
                            readonly property gatewayChip chip: page.gateway.providerChips[index]
                            objectName: "providerChip_" + chip.provider
                            width: (providerGrid.width - 14) / 3
                            text: chip.title
                            symbol: chip.icon
                            selected: chip.selected
                            onClicked: page.gateway.toggleProvider(chip.provider)
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: Math.max(30, ceilingTexts.implicitHeight)
                Column {
                    id: ceilingTexts
                    width: parent.width - ceilingPicker.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    SettingsRowTitle { text: "Maximum approval mode" }
                    SettingsRowDetail { width: parent.width; text: "Callers may request this mode or a safer one." }
                }
                KestroveComboBox {
                    id: ceilingPicker
                    objectName: "ceilingPicker"
                    width: 135
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    model: ["Ask", "Auto", "Full access"]
                    currentIndex: page.gateway.maximumPermissionIndex
                    Accessible.name: "Maximum approval mode"
                    onActivated: (index) => page.gateway.maximumPermissionIndex = index
                }
            }
            SettingsHint {
                objectName: "createKeyError"
                visible: text.length > 0
                colorName: "red"
                text: page.gateway.createError
            }
            Item {
                width: parent.width
                height: 34
                SettingsHint {
                    width: parent.width - createKey.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: DesktopText.say("Queued jobs run one at a time and remain on this Mac.")
                }
                KestroveButton {
                    id: createKey
                    objectName: "createKeyButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Create site key"
                    prominent: true
                    enabled: page.gateway.hasWorkspaces
                    onClicked: page.gateway.createKey()
                }
            }
        }
    }

    SettingsSectionTitle {
        visible: page.gateway.enabled && page.gateway.jobs.count > 0
        title: "Recent jobs"
        detail: "The latest 100 jobs are stored locally with owner-only file permissions."
    }
    KestroveCard {
        objectName: "recentJobsCard"
        visible: page.gateway.enabled && page.gateway.jobs.count > 0
        Repeater {
            model: page.gateway.jobs
            Column {
                required property string symbol
                required property string symbolColor
                required property string title
                required property string prompt
                required property string pill
                required property bool warning
                required property int index
                id: jobRow
                objectName: "jobRow"
                width: parent.width
                spacing: 14
                Item {
                    width: parent.width
                    height: Math.max(28, jobTexts.implicitHeight)
                    Item {
                        id: jobSymbol
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        ShellIcon { anchors.centerIn: parent; symbol: jobRow.symbol; size: 13; color: KestroveTheme[jobRow.symbolColor] }
                    }
                    Column {
                        id: jobTexts
                        x: jobSymbol.width + 10
                        width: parent.width - x - jobPill.width - 10
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        SettingsRowTitle { width: parent.width; text: jobRow.title; textFormat: Text.PlainText; elide: Text.ElideRight }
                        Text { width: parent.width; text: jobRow.prompt; textFormat: Text.PlainText; elide: Text.ElideRight; maximumLineCount: 1; font.pixelSize: 11; color: KestroveTheme.muted }
                    }
                    ValuePill { id: jobPill; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: jobRow.pill; warning: jobRow.warning }
                }
                SettingsDivider { visible: jobRow.index < page.gateway.jobs.count - 1 }
            }
        }
    }
}
