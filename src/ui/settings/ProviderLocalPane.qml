import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The setup pane of local models: the runtime kind, the server address and the
// connection state.
Column {
    id: page
    objectName: "localPane"
    required property SettingsPresenter settings
    readonly property providerPane pane: settings.pane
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
        visible: page.pane.showsServerURL
        width: parent.width
        spacing: KestroveTheme.spacingS
        SettingsFieldLabel { text: "Server URL" }
        KestroveTextField {
            objectName: "serverURLField"
            width: parent.width
            placeholderText: page.pane.serverURLPlaceholder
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
            text: page.pane.statusLabel
            colorName: page.pane.statusColor || "muted"
        }
    }
    SettingsHint {
        objectName: "localDetailLine"
        visible: page.pane.showsDetail
        text: page.pane.detailText
        colorName: page.pane.detailColor || "muted"
    }
    SettingsHint { text: "kestrove generates an isolated Grok Build ACP profile for the selected local model. It never changes ~/.grok/config.toml and strips metered API-key variables." }
    InstallCommand {
        objectName: "installCommand"
        visible: page.pane.installCommand.length > 0
        width: parent.width
        command: page.pane.installCommand
        onCopy: page.settings.copyCommand(command)
    }
}
