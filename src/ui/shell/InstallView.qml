import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Shell
import Kestrove.Transcript

// The onboarding card shown where no agent runtime can work yet.
Item {
    id: install
    objectName: "installView"
    ColumnLayout {
        x: 36
        width: Math.min(600, install.width - 72)
        height: install.height
        spacing: 18
        Item { Layout.fillHeight: true }
        Text { text: "CONNECT A RUNTIME"; color: KestroveTheme.acid; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 1.2 }
        ColumnLayout {
            spacing: 7
            Text { text: "Connect a subscription provider"; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontDisplay; font.weight: Font.DemiBold; font.letterSpacing: -1.2; Layout.fillWidth: true; wrapMode: Text.Wrap }
            Text {
                text: "Use Grok Build, Codex, or Kimi Code with your existing subscription.\nkestrove removes API-key variables and never uses metered API billing."
                color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCallout; lineHeight: 1.3; Layout.fillWidth: true; wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            Layout.maximumWidth: 560
            Layout.fillWidth: true
            spacing: 9
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: command.implicitHeight + 24
                radius: 9
                color: KestroveTheme.panel
                border.color: KestroveTheme.line
                TextEdit {
                    id: command
                    objectName: "installCommand"
                    anchors.fill: parent
                    anchors.margins: 12
                    readOnly: true
                    selectByMouse: true
                    text: ShellState.navigation.installCommand()
                    textFormat: TextEdit.PlainText
                    color: Qt.rgba(KestroveTheme.text.r, KestroveTheme.text.g, KestroveTheme.text.b, 0.8)
                    font.family: "monospace"
                    font.pixelSize: KestroveTheme.fontBody
                }
            }
            Text { text: "The button copies this official command and opens Terminal. Paste it, run it, then return here."; color: KestroveTheme.muted; font.pixelSize: KestroveTheme.fontCaption; Layout.fillWidth: true; wrapMode: Text.Wrap }
        }
        Row {
            spacing: 9
            Button {
                id: copyButton
                objectName: "copyInstallCommandButton"
                implicitHeight: 36
                leftPadding: 13
                rightPadding: 13
                text: "Copy Command & Open Terminal"
                focusPolicy: Qt.TabFocus
                onClicked: ShellState.navigation.copyInstallCommandAndOpenTerminal()
                contentItem: Text { text: copyButton.text; color: KestroveTheme.acidInk; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; verticalAlignment: Text.AlignVCenter }
                background: Rectangle {
                    id: copyButtonBackground
                    radius: 9
                    color: KestroveTheme.acid
                    FocusRing { shown: copyButton.visualFocus; cornerRadius: copyButtonBackground.radius }
                }
            }
            Button {
                id: checkButton
                objectName: "checkAgainButton"
                implicitHeight: 36
                leftPadding: 13
                rightPadding: 13
                text: "Check Again"
                focusPolicy: Qt.TabFocus
                // The transcript looks again at once whether a provider can run.
                onClicked: { ShellState.navigation.checkInstallAgain(); TranscriptState.recheckRunnable() }
                contentItem: Text { text: checkButton.text; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; verticalAlignment: Text.AlignVCenter }
                background: Rectangle {
                    id: checkButtonBackground
                    radius: 9
                    color: KestroveTheme.panel
                    border.color: KestroveTheme.lineBright
                    FocusRing { shown: checkButton.visualFocus; cornerRadius: checkButtonBackground.radius }
                }
            }
        }
        Text { text: "Codex and Kimi Code are also detected automatically from installed apps and your PATH."; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; Layout.fillWidth: true; wrapMode: Text.Wrap }
        Item { Layout.fillHeight: true }
    }
}
