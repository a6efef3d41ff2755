import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// Software updates: the running version, the update in progress, automatic checks and the
// feed address. Everything is the update controller's.
Column {
    id: page
    objectName: "updatesPage"
    required property SettingsPresenter settings
    readonly property UpdateController updates: settings.updates
    readonly property bool busy: updates.busy
    spacing: KestroveTheme.spacingXL

    SettingsSectionTitle {
        title: "Software Updates"
        detail: "Signed releases delivered through kestrove’s stable update channel."
    }
    KestroveCard {
        accent: true
        Item {
            width: parent.width
            height: 52
            KestroveMark { id: mark; size: 52; includesBackground: true }
            Column {
                x: mark.width + 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text { objectName: "updatesVersion"; text: "kestrove " + page.settings.appVersion; font.pixelSize: KestroveTheme.fontHeading; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text { text: "Stable channel"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted }
            }
            KestroveButton {
                objectName: "checkForUpdatesButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Check for Updates"
                prominent: true
                enabled: page.updates.isConfigured
                onClicked: page.updates.requestUpdate()
            }
        }
    }
    KestroveCard {
        objectName: "updateStatusCard"
        visible: page.updates.phase !== "idle"
        Item {
            width: parent.width
            height: Math.max(28, statusTexts.implicitHeight)
            Item {
                id: stateMark
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
                KestroveSpinner {
                    anchors.fill: parent
                    visible: page.busy
                    running: visible
                    progress: page.updates.progress
                }
                ShellIcon {
                    anchors.centerIn: parent
                    visible: !page.busy
                    symbol: page.updates.phase === "failed" ? "exclamationmark.triangle.fill" : "checkmark.shield.fill"
                    size: 14
                    color: page.updates.phase === "failed" ? KestroveTheme.red : KestroveTheme.acidSoft
                }
            }
            Column {
                id: statusTexts
                x: stateMark.width + 10
                width: parent.width - x - notNow.width - 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: KestroveTheme.spacingXXS
                SettingsRowTitle { objectName: "updateStatusLabel"; text: page.updates.label }
                SettingsRowDetail { width: parent.width; text: page.updates.message }
            }
            KestroveButton {
                id: notNow
                objectName: "notNowButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: page.updates.waitingUntilIdle
                text: "Not now"
                compact: true
                onClicked: page.updates.cancelWaitingUpdate()
            }
        }
        ProgressBar {
            visible: page.updates.progress !== undefined && page.updates.progress !== null
            width: parent.width
            from: 0
            to: 1
            value: visible ? page.updates.progress : 0
        }
    }
    KestroveCard {
        SettingsRow {
            icon: "arrow.clockwise"
            title: "Automatically check for updates"
            detail: "Check periodically and notify you when a signed release is available."
            SettingsSwitch {
                objectName: "automaticChecksSwitch"
                Accessible.name: "Automatically check for updates"
                enabled: page.updates.isConfigured
                checked: page.updates.automaticChecksEnabled
                onToggled: page.updates.automaticChecksEnabled = checked
            }
        }
    }
    SettingsSectionTitle {
        title: "Update source"
        detail: "Advanced: the appcast feed the signed updater reads its releases from."
    }
    KestroveCard {
        Column {
            width: parent.width
            spacing: KestroveTheme.spacingM
            SettingsFieldLabel { text: "Appcast URL" }
            Row {
                width: parent.width
                spacing: KestroveTheme.spacingM
                KestroveTextField {
                    objectName: "feedURLField"
                    width: parent.width - feedReset.width - 8
                    placeholderText: page.updates.defaultFeedURL
                    text: page.updates.feedURL
                    onTextEdited: page.updates.updateFeedURL(text)
                }
                KestroveButton {
                    id: feedReset
                    objectName: "feedResetButton"
                    text: "Reset"
                    compact: true
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.updates.updateFeedURL(page.updates.defaultFeedURL)
                }
            }
            Row {
                spacing: KestroveTheme.spacingS
                ShellIcon {
                    objectName: "feedStatusIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: page.updates.isConfigured ? "checkmark.shield.fill" : "exclamationmark.triangle.fill"
                    size: 12
                    color: page.updates.isConfigured ? KestroveTheme.acidSoft : KestroveTheme.warning
                }
                Text {
                    objectName: "feedStatusLine"
                    // A failed check shows in the status card, not here.
                    text: page.updates.feedMessage
                    font.pixelSize: KestroveTheme.fontCaption
                    color: page.updates.isConfigured ? KestroveTheme.acidSoft : KestroveTheme.warning
                }
            }
        }
    }
    SettingsNotice {
        icon: "signature"
        title: "Every update is verified"
        detail: "The updater checks the release’s EdDSA signature before it extracts or installs a downloaded archive."
        color: KestroveTheme.acidSoft
    }
}
