import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// The setup pane of Tasklet: the inbound webhook and its status.
Column {
    id: page
    objectName: "taskletPane"
    required property SettingsPresenter settings
    readonly property providerPane pane: settings.pane
    spacing: 13
    Column {
        width: parent.width
        spacing: KestroveTheme.spacingS
        SettingsFieldLabel { text: "Inbound webhook" }
        KestroveTextField {
            objectName: "webhookField"
            width: parent.width
            placeholderText: "https://…"
            // (Flags of distinct bits, added: Qt 6.4's QML compiler has no `|`.)
            inputMethodHints: Qt.ImhUrlCharactersOnly + Qt.ImhSensitiveData + Qt.ImhNoPredictiveText
            // A secret: readable only while it is being edited.
            echoMode: TextInput.PasswordEchoOnEdit
            text: page.settings.taskletWebhookURL
            onTextEdited: page.settings.taskletWebhookURL = text
        }
        SettingsHint { text: DesktopText.say("Create an inbound webhook in Tasklet and paste its HTTPS URL. The URL is treated as a secret and stored in this Mac’s Keychain.") }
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
            text: page.pane.status.label
            colorName: page.pane.status.color
        }
    }
    SettingsHint { text: "A handoff sends event, session_id, workspace, prompt, and requested_at. Tasklet’s workflow chooses its own model and actions; kestrove reports whether the webhook accepted the task." }
}
