import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The setup pane of a command-line runtime: its executable, hints, model fields, actions
// and install command.
Column {
    id: page
    objectName: "cliPane"
    required property SettingsPresenter settings
    readonly property providerPane pane: settings.pane
    spacing: 13
    ExecutableField {
        width: parent.width
        placeholder: page.pane.placeholder
        path: page.pane.path
        onEdited: (text) => page.settings.setExecutablePath(page.pane.provider, text)
        onChoose: page.settings.chooseExecutable(page.pane.provider)
    }
    SettingsHint {
        visible: page.pane.provider !== "glm" && page.pane.provider !== "claude"
        text: page.pane.hint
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
        text: page.pane.hint
        colorName: "warning"
    }
    ProviderActions {
        width: parent.width
        primaryTitle: page.pane.primaryTitle
        hasPrimary: page.pane.hasPrimary
        onRefresh: page.settings.refreshProvider(page.pane.provider)
        onPrimary: page.settings.runPrimaryAction(page.pane.provider)
    }
    InstallCommand {
        objectName: "installCommand"
        visible: page.pane.installCommand.length > 0
        width: parent.width
        command: page.pane.installCommand
        onCopy: page.settings.copyCommand(command)
    }
}
