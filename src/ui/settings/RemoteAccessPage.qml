import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// Remote control of this computer: the switch, the routes, the one-time code, the pairing
// link and its QR code. `remote` is the page's presenter, made when the page is shown.
Column {
    id: page
    objectName: "remoteAccessPage"
    required property SettingsPresenter settings
    required property RemoteAccessPresenter remote
    spacing: 16

    SettingsSectionTitle {
        title: "Remote Access"
        detail: DesktopText.say("Follow tasks, queue work, and approve requested actions from another Mac or Android device.")
    }

    KestroveCard {
        objectName: "remoteSwitchCard"
        accent: page.remote.enabled
        Item {
            width: parent.width
            height: Math.max(32, switchTexts.implicitHeight)
            SettingsIcon { id: remoteIcon; systemName: "desktopcomputer.and.macbook"; selected: page.remote.enabled; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: switchTexts
                x: remoteIcon.width + 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Remote control" }
                Row {
                    spacing: 6
                    Rectangle { objectName: "remoteStatusDot"; width: 6; height: 6; radius: 3; color: KestroveTheme[page.remote.statusColor]; anchors.verticalCenter: parent.verticalCenter }
                    Text { objectName: "remoteStatus"; text: page.remote.statusLabel; font.pixelSize: 11; color: KestroveTheme.muted }
                    Text { objectName: "remoteConnected"; visible: text.length > 0; text: page.remote.connectedText; font.pixelSize: 11; color: KestroveTheme.muted }
                }
                Text { objectName: "remoteKeyringNote"; visible: text.length > 0; width: Math.min(implicitWidth, page.width - remoteIcon.width - 100); wrapMode: Text.Wrap; text: page.remote.keyringNote; font.pixelSize: 11; color: KestroveTheme.muted }
            }
            SettingsSwitch {
                objectName: "remoteSwitch"
                Accessible.name: "Remote control"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: page.remote.enabled
                onToggled: page.remote.setEnabled(checked)
            }
        }
    }

    KestroveCard {
        objectName: "remoteRoutesCard"
        visible: page.remote.enabled
        Item {
            width: parent.width
            height: Math.max(34, autoTexts.implicitHeight)
            Column {
                id: autoTexts
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Automatic connection" }
                SettingsRowDetail { text: "No router setup or address editing required" }
            }
            KestroveButton {
                objectName: "copyPairingLinkButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Copy Pairing Link"
                prominent: true
                onClicked: page.remote.copyPairingLink()
            }
        }
        SettingsDivider {}
        Item {
            width: parent.width
            height: codeColumn.implicitHeight
            Column {
                id: codeColumn
                width: parent.width - copyCode.width - 14
                spacing: 4
                Text { text: "Type this code on the other device"; font.pixelSize: 11; color: KestroveTheme.muted }
                TextEdit {
                    objectName: "pairingCode"
                    visible: page.remote.hasPairingCode
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: page.remote.pairingCode
                    font.pixelSize: 24
                    font.bold: true
                    font.family: "monospace"
                    font.letterSpacing: 2
                    color: KestroveTheme.text
                    selectionColor: KestroveTheme.acid
                    selectedTextColor: KestroveTheme.acidInk
                }
                Row {
                    objectName: "creatingCode"
                    visible: !page.remote.hasPairingCode
                    width: parent.width
                    spacing: 8
                    height: Math.max(30, creatingCodeText.implicitHeight)
                    KestroveSpinner { objectName: "creatingCodeSpinner"; visible: !page.remote.codeUnavailable; width: 14; height: 14; running: visible; anchors.verticalCenter: parent.verticalCenter }
                    Text { id: creatingCodeText; objectName: "creatingCodeText"; width: parent.width - (page.remote.codeUnavailable ? 0 : 22); wrapMode: Text.Wrap; text: page.remote.codeStateText; font.pixelSize: 11; color: KestroveTheme.muted; anchors.verticalCenter: parent.verticalCenter }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "One-time code · automatically expires and rotates after use"
                    font.pixelSize: 11
                    color: KestroveTheme.muted
                }
            }
            KestroveButton {
                id: copyCode
                objectName: "copyCodeButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Copy Code"
                compact: true
                enabled: page.remote.hasPairingCode
                onClicked: page.remote.copyCode()
            }
        }
        SettingsDivider {}
        RemoteRouteRow {
            objectName: "relayRoute"
            icon: "network"
            title: "Internet relay"
            value: page.remote.relayLabel
            colorName: page.remote.relayColor
        }
        RemoteRouteRow {
            objectName: "lanRoute"
            icon: "wifi"
            title: "Direct LAN fallback"
            value: page.remote.lanRoute
            colorName: page.remote.statusColor
        }
        SettingsHint {
            text: "kestrove tries the local route first, then securely relays encrypted traffic over HTTPS when the remote device is away from home."
        }
    }

    KestroveCard {
        objectName: "pairingQRCard"
        visible: page.remote.enabled && page.remote.hasPairingLink
        Item {
            width: parent.width
            height: 166
            // The link holds the long-lived key: its picture stays covered until asked for.
            Rectangle {
                id: tile
                objectName: "pairingQRTile"
                width: 166
                height: 166
                radius: 12
                antialiasing: false
                color: page.remote.qrRevealed ? "white" : KestroveTheme.panelRaised
                border.width: page.remote.qrRevealed ? 0 : 1
                border.color: KestroveTheme.lineBright
                PairingQRCode {
                    objectName: "pairingQRCode"
                    x: 8
                    y: 8
                    width: 150
                    height: 150
                    visible: page.remote.qrRevealed
                    value: page.remote.qrValue
                }
                Column {
                    objectName: "pairingQRCover"
                    visible: !page.remote.qrRevealed
                    anchors.centerIn: parent
                    spacing: 12
                    ShellIcon { anchors.horizontalCenter: parent.horizontalCenter; symbol: "qrcode"; size: 48; color: KestroveTheme.muted }
                    KestroveButton {
                        objectName: "showQRCodeButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Show QR Code"
                        compact: true
                        onClicked: page.remote.showQRCode()
                    }
                }
            }
            Column {
                x: tile.width + 20
                width: parent.width - x
                height: 166
                spacing: 9
                Text { text: "Pair another device"; font.pixelSize: 15; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: DesktopText.say("On another Mac or Android device, type the short code above. You can still scan this QR code or paste the full link.")
                    font.pixelSize: 11
                    color: KestroveTheme.muted
                }
            }
            KestroveButton {
                objectName: "rotateKeyButton"
                x: tile.width + 20
                anchors.bottom: parent.bottom
                text: "Rotate Access Key"
                compact: true
                onClicked: page.remote.rotateAccessKey()
            }
        }
    }

    SettingsNotice {
        visible: page.remote.enabled
        icon: "lock.shield.fill"
        title: "End-to-end encrypted"
        detail: "Session traffic is end-to-end encrypted. The short code is a temporary one-time credential; treat it and the full pairing link like a password."
        color: KestroveTheme.warning
    }
    SettingsNotice {
        objectName: "remoteOffNotice"
        visible: !page.remote.enabled
        icon: "lock.fill"
        title: "Remote access is off"
        detail: DesktopText.say("No Android device can connect to or control this Mac.")
        color: KestroveTheme.muted
    }
}
