pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// The machines that can run work, a task for one of them, and automation recipes. The form
// fields are the window's (`settings`), so they survive page switches; `fleet` is the
// page's presenter, made when the page is shown.
Column {
    id: page
    objectName: "fleetPage"
    required property SettingsPresenter settings
    required property FleetPresenter fleet
    spacing: 16

    SettingsSectionTitle {
        title: "Host fleet"
        detail: DesktopText.say("See where kestrove can run work across this Mac and registered Mac, Windows, or Linux hosts.")
    }
    KestroveCard {
        objectName: "hostFleetCard"
        Repeater {
            model: page.fleet.hosts
            Column {
                id: hostRow
                required property string hostID
                required property string name
                required property string symbol
                required property string detail
                required property string statusColor
                required property string pill
                required property bool warning
                required property bool removable
                required property int index
                objectName: "hostRow"
                width: parent.width
                spacing: 14
                Item {
                    width: parent.width
                    height: Math.max(30, hostTexts.implicitHeight)
                    Row {
                        id: hostLead
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Rectangle { width: 7; height: 7; radius: 3.5; color: KestroveTheme[hostRow.statusColor]; anchors.verticalCenter: parent.verticalCenter }
                        Item {
                            width: 22
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            ShellIcon { anchors.centerIn: parent; symbol: hostRow.symbol; size: 14; color: KestroveTheme.muted }
                        }
                    }
                    Column {
                        id: hostTexts
                        x: hostLead.width + 12
                        width: parent.width - x - hostTrailing.width - 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        SettingsRowTitle { objectName: "hostName"; width: parent.width; text: hostRow.name; textFormat: Text.PlainText; elide: Text.ElideRight }
                        SettingsRowDetail { objectName: "hostDetail"; width: parent.width; text: hostRow.detail; textFormat: Text.PlainText }
                    }
                    Row {
                        id: hostTrailing
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        ValuePill { objectName: "hostPill"; text: hostRow.pill; warning: hostRow.warning; anchors.verticalCenter: parent.verticalCenter }
                        IconButton {
                            variant: "square"
                            objectName: "removeHostButton"
                            visible: hostRow.removable
                            symbol: "trash"
                            help: "Remove host"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: page.fleet.removeHost(hostRow.hostID)
                        }
                    }
                }
                SettingsDivider { visible: hostRow.index < page.fleet.hosts.count - 1 }
            }
        }
        SettingsDivider {}
        Row {
            width: parent.width
            spacing: 8
            KestroveTextField {
                objectName: "fleetNameField"
                width: (parent.width - 110 - addHost.width - 24) * 0.4
                placeholderText: "Host name"
                text: page.settings.fleetName
                onTextEdited: page.settings.fleetName = text
            }
            KestroveComboBox {
                objectName: "fleetPlatformPicker"
                width: 110
                model: page.fleet.platformChoices
                textRole: "label"
                valueRole: "value"
                currentIndex: RowFields.indexOf(page.fleet.platformChoices, "value", page.settings.fleetPlatform)
                Accessible.name: "Platform"
                onActivated: (index) => page.settings.fleetPlatform = page.fleet.platformChoices[index].value
            }
            KestroveTextField {
                objectName: "fleetEndpointField"
                width: (parent.width - 110 - addHost.width - 24) * 0.6
                placeholderText: "Pairing link or HTTPS endpoint"
                text: page.settings.fleetEndpoint
                onTextEdited: page.settings.fleetEndpoint = text
            }
            KestroveButton {
                id: addHost
                objectName: "addHostButton"
                text: "Add"
                compact: true
                anchors.verticalCenter: parent.verticalCenter
                onClicked: page.settings.addFleetHost()
            }
        }
        KestroveTextField {
            objectName: "fleetTokenField"
            width: parent.width
            echoMode: TextInput.Password
            placeholderText: DesktopText.say("Optional Linux jobs key (stored in Keychain)")
            text: page.settings.fleetToken
            onTextEdited: page.settings.fleetToken = text
        }
        SettingsHint {
            text: "A Mac pairing link includes its own end-to-end encrypted credential. Linux dispatch needs a jobs-read + jobs-write site key; it is never written to fleet.json."
        }
        SettingsDivider { visible: page.fleet.hasRegisteredHosts }
        Row {
            visible: page.fleet.hasRegisteredHosts
            width: parent.width
            spacing: 8
            KestroveTextField {
                objectName: "dispatchPromptField"
                width: parent.width - 150 - dispatch.width - 16
                placeholderText: "Run a task on another host…"
                text: page.settings.fleetDispatchPrompt
                onTextEdited: page.settings.fleetDispatchPrompt = text
            }
            KestroveComboBox {
                id: dispatchHost
                objectName: "dispatchHostPicker"
                width: 150
                readonly property var choices: page.fleet.hostChoicesAfter("Choose host", "", page.fleet.hostChoices)
                model: choices
                textRole: "name"
                valueRole: "id"
                currentIndex: Math.max(0, RowFields.indexOf(choices, "id", page.settings.fleetDispatchHost))
                Accessible.name: "Host"
                onActivated: (index) => page.settings.fleetDispatchHost = choices[index].id
            }
            KestroveButton {
                id: dispatch
                objectName: "dispatchButton"
                text: "Dispatch"
                compact: true
                anchors.verticalCenter: parent.verticalCenter
                enabled: page.settings.canDispatch
                onClicked: page.settings.dispatchFleetTask()
            }
        }
    }

    SettingsSectionTitle {
        title: "Recipes & automations"
        detail: "Run repeatable prompts with an explicit project, provider, schedule, and approval boundary."
    }
    KestroveCard {
        objectName: "recipesCard"
        Column {
            width: parent.width
            spacing: 10
            Row {
                width: parent.width
                spacing: 8
                KestroveTextField {
                    objectName: "recipeNameField"
                    width: parent.width - 110 - 120 - 120 - 24
                    placeholderText: "Recipe name"
                    text: page.settings.automationName
                    onTextEdited: page.settings.automationName = text
                }
                KestroveComboBox {
                    objectName: "recipeProviderPicker"
                    width: 110
                    model: page.fleet.providerChoices
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: RowFields.indexOf(page.fleet.providerChoices, "value", page.settings.automationProvider)
                    Accessible.name: "Provider"
                    onActivated: (index) => page.settings.automationProvider = page.fleet.providerChoices[index].value
                }
                KestroveComboBox {
                    objectName: "recipeTriggerPicker"
                    width: 120
                    model: page.fleet.triggerChoices
                    textRole: "label"
                    valueRole: "value"
                    currentIndex: RowFields.indexOf(page.fleet.triggerChoices, "value", page.settings.automationTrigger)
                    Accessible.name: "Trigger"
                    onActivated: (index) => page.settings.automationTrigger = page.fleet.triggerChoices[index].value
                }
                KestroveComboBox {
                    id: recipeHost
                    objectName: "recipeHostPicker"
                    width: 120
                    readonly property var choices: page.fleet.hostChoicesAfter(DesktopText.say("This Mac"), "local", page.fleet.hostChoices)
                    model: choices
                    textRole: "name"
                    valueRole: "id"
                    currentIndex: Math.max(0, RowFields.indexOf(choices, "id", page.settings.automationHost))
                    Accessible.name: "Host"
                    onActivated: (index) => page.settings.automationHost = choices[index].id
                }
            }
            Rectangle {
                width: parent.width
                height: Math.max(70, promptEditor.implicitHeight)
                radius: 8
                color: KestroveTheme.workspace
                border.width: 1
                border.color: KestroveTheme.line
                KestroveTextArea {
                    id: promptEditor
                    objectName: "recipePromptEditor"
                    anchors.fill: parent
                    padding: 7
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 11
                    color: KestroveTheme.text
                    background: null
                    text: page.settings.automationPrompt
                    onTextChanged: if (text !== page.settings.automationPrompt) page.settings.automationPrompt = text
                }
            }
            Item {
                width: parent.width
                height: 28
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    ShellIcon { symbol: "checkmark.shield.fill"; size: 12; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
                    SettingsRowDetail { text: "Automations ask before destructive or privileged actions" }
                }
                KestroveButton {
                    objectName: "createRecipeButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Create recipe"
                    compact: true
                    onClicked: page.settings.createRecipe()
                }
            }
        }
        SettingsDivider { visible: page.fleet.recipes.count > 0 }
        Repeater {
            model: page.fleet.recipes
            Item {
                id: recipeRow
                required property string recipeID
                required property string name
                required property string detail
                required property string symbol
                required property string symbolColor
                objectName: "recipeRow"
                width: parent.width
                height: Math.max(30, recipeTexts.implicitHeight)
                ShellIcon { id: recipeSymbol; anchors.verticalCenter: parent.verticalCenter; symbol: recipeRow.symbol; size: 14; color: KestroveTheme[recipeRow.symbolColor] }
                Column {
                    id: recipeTexts
                    x: recipeSymbol.width + 12
                    width: parent.width - x - recipeActions.width - 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    SettingsRowTitle { objectName: "recipeName"; width: parent.width; text: recipeRow.name; textFormat: Text.PlainText; elide: Text.ElideRight }
                    SettingsRowDetail { objectName: "recipeDetail"; width: parent.width; text: recipeRow.detail; textFormat: Text.PlainText }
                }
                Row {
                    id: recipeActions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    KestroveButton {
                        objectName: "runRecipeButton"
                        text: "Run now"
                        compact: true
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: page.fleet.runAutomation(recipeRow.recipeID)
                    }
                    IconButton {
                            variant: "square"
                        objectName: "removeRecipeButton"
                        symbol: "trash"
                        help: "Delete recipe"
                        anchors.verticalCenter: parent.verticalCenter
                        onClicked: page.fleet.removeAutomation(recipeRow.recipeID)
                    }
                }
            }
        }
    }
}
