import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The settings window: it opens at 880 × 650 and may be made larger, or a little smaller,
// for names and statuses to show whole; `settings` is made fresh each time it opens.
ApplicationWindow {
    id: window
    objectName: "settingsWindow"
    required property SettingsPresenter settings
    width: 880
    height: 650
    minimumWidth: 760
    minimumHeight: 560
    // (Flags of distinct bits, added: Qt 6.4's QML compiler has no `|`.)
    flags: Qt.Dialog + Qt.WindowTitleHint + Qt.WindowSystemMenuHint + Qt.WindowCloseButtonHint
    title: qsTr("Settings")
    color: KestroveTheme.canvas
    palette.window: KestroveTheme.canvas
    palette.windowText: KestroveTheme.text
    palette.base: KestroveTheme.workspace
    palette.alternateBase: KestroveTheme.panelRaised
    palette.text: KestroveTheme.text
    palette.button: KestroveTheme.panelRaised
    palette.buttonText: KestroveTheme.text
    palette.highlight: KestroveTheme.acid
    palette.highlightedText: KestroveTheme.acidInk
    palette.light: KestroveTheme.lineBright
    palette.mid: KestroveTheme.line
    palette.dark: KestroveTheme.muted
    palette.placeholderText: KestroveTheme.dim
    palette.toolTipBase: KestroveTheme.panelRaised
    palette.toolTipText: KestroveTheme.text

    // Closing covers the QR code and forgets a new site key's secret.
    onClosing: window.settings.windowClosed()

    SettingsView {
        anchors.fill: parent
        settings: window.settings
    }

    // A window of its own closes from the keyboard too: Ctrl+W, as every window, and
    // Escape, as a settings panel.
    Shortcut {
        // Qt 6.4's qmllint does not resolve StandardKey (an enum of a value type).
        sequences: [StandardKey.Close, "Escape"] // qmllint disable unqualified
        onActivated: window.close()
    }

    // Answers the presenter when no other chooser was given: one file; it starts in the home
    // folder and then where it was left. Made the first time it is asked for.
    PopupLoader {
        id: chooser
        property string provider
        sourceComponent: FileChooser {
            objectName: "executableChooser"
            parent: Overlay.overlay
            folder: ""
            acceptText: "Open"
            filesOnly: true
            singleSelection: true
            onChosen: (paths) => window.settings.finishChoosingExecutable(chooser.provider, paths[0])
        }
    }
    Connections {
        target: window.settings
        function onExecutableChooserRequested(title: string, provider: string): void {
            chooser.provider = provider
            var dialog = chooser.built() as FileChooser
            dialog.title = title
            dialog.open()
        }
    }
}
