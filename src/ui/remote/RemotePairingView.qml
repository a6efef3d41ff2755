import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Remote

// The Remote section's detail while no host snapshot is here: what remote control does, the
// pairing field with Paste, Connect and Forget, and the state of the link. Created with no
// arguments but the remote model, which the shell hands in.
Rectangle {
    id: pairing
    objectName: "remotePairingView"
    color: KestroveTheme.workspace

    // The one remote model, handed in by whoever places this view.
    property MacRemoteModel remote
    property alias presenter: presenterObject
    RemotePairingPresenter { id: presenterObject; objectName: "remotePairingPresenter"; remote: pairing.remote }

    // The acid glow from the top trailing corner.
    Rectangle {
        anchors.fill: parent
        gradient: null
        color: "transparent"
        Canvas {
            anchors.fill: parent
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                var g = ctx.createRadialGradient(width, 0, 10, width, 0, 470)
                g.addColorStop(0, Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.065))
                g.addColorStop(1, "transparent")
                ctx.fillStyle = g
                ctx.fillRect(0, 0, width, height)
            }
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 34
        anchors.rightMargin: 34
        spacing: 20
        Item { Layout.fillHeight: true }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Text { text: "MAC REMOTE"; font.pixelSize: 11; font.weight: Font.DemiBold; font.family: "monospace"; font.letterSpacing: 1.25; color: KestroveTheme.acid }
            Text { text: DesktopText.say("Control another Mac."); font.pixelSize: 36; font.weight: Font.DemiBold; font.letterSpacing: -1.4; color: KestroveTheme.text }
            Text {
                Layout.fillWidth: true
                Layout.maximumWidth: 570
                text: DesktopText.say("Run your subscriptions and agents on the host Mac, then follow tasks, queue prompts, switch models, and approve actions from this Mac.")
                wrapMode: Text.Wrap
                lineHeight: 1.3
                font.pixelSize: 13
                color: KestroveTheme.muted
            }
        }

        KestroveCard {
            objectName: "remotePairingCard"
            radius: 12
            Layout.fillWidth: true
            Layout.maximumWidth: 590
            implicitHeight: cardContent.implicitHeight + 30
            ColumnLayout {
                id: cardContent
                x: 15
                y: 15
                width: parent.width - 30
                spacing: 13
                RowLayout {
                    Layout.fillWidth: true
                    ShellIcon { symbol: "lock.fill"; size: 11; color: KestroveTheme.text }
                    Text { text: "Pairing code or secure link"; font.pixelSize: 11; font.weight: Font.DemiBold; color: KestroveTheme.text }
                    Item { Layout.fillWidth: true }
                    KestroveButton {
                        objectName: "remotePasteButton"
                        variant: "link"
                        padding: 6
                        text: "Paste"
                        onClicked: pairing.presenter.paste()
                    }
                }
                KestroveTextField {
                    id: field
                    objectName: "remotePairingField"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    leftPadding: 11
                    rightPadding: 11
                    placeholderText: "ABCD-EFGH or kestrove://pair?\u2026"
                    font.pixelSize: 13
                    font.family: "monospace"
                    text: pairing.presenter.fieldText
                    onTextEdited: pairing.presenter.edit(text)
                    onAccepted: pairing.presenter.connect()
                    // The screen's one input takes the keys as it appears, so a code can be
                    // typed or pasted straight away.
                    Component.onCompleted: forceActiveFocus()
                    // A masked link is never edited in place: a keystroke starts a new entry
                    // and a paste replaces it.
                    Keys.onPressed: (event) => {
                        if (!pairing.presenter.masked)
                            return
                        if (event.matches(StandardKey.Paste)) {
                            pairing.presenter.paste()
                            event.accepted = true
                        } else if (event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete) {
                            pairing.presenter.typeIntoMasked("")
                            event.accepted = true
                        } else if (event.text.length > 0 && event.text >= " " && !(event.modifiers & Qt.ControlModifier)) {
                            pairing.presenter.typeIntoMasked(event.text)
                            event.accepted = true
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    KestroveButton {
                        objectName: "remoteConnectButton"
                        Layout.fillWidth: true
                        implicitHeight: 36
                        prominent: true
                        enabled: pairing.presenter.connectEnabled
                        busy: pairing.presenter.showsSpinner
                        symbol: "desktopcomputer.and.macbook"
                        text: pairing.presenter.connectTitle
                        onClicked: pairing.presenter.connect()
                    }
                    KestroveButton {
                        objectName: "remoteForgetButton"
                        visible: pairing.presenter.showsForget
                        variant: "link"
                        padding: 6
                        leftPadding: 12
                        rightPadding: 12
                        linkColor: KestroveTheme.muted
                        text: "Forget"
                        onClicked: pairing.presenter.forget()
                    }
                }
                RowLayout {
                    objectName: "remotePairingStatus"
                    visible: pairing.presenter.showsStatus
                    spacing: 7
                    Rectangle { width: 6; height: 6; radius: 3; color: pairing.presenter.statusColor === "acid" ? KestroveTheme.acid : KestroveTheme.warning }
                    Text { objectName: "remotePairingStatusText"; text: pairing.presenter.statusText; font.pixelSize: 11; font.weight: Font.Medium; color: KestroveTheme.muted }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.maximumWidth: 590
            spacing: 10
            ShellIcon { Layout.alignment: Qt.AlignTop; symbol: "info.circle"; size: 13; color: KestroveTheme.acidSoft }
            Text {
                Layout.fillWidth: true
                text: DesktopText.say("On the host Mac, open kestrove \u2192 Settings \u2192 Remote Access and type its short pairing code. Codes expire after 10 minutes and rotate after use. The QR code and full link remain available.")
                wrapMode: Text.Wrap
                lineHeight: 1.2
                font.pixelSize: 11
                color: KestroveTheme.muted
            }
        }
        Item { Layout.fillHeight: true }
    }
}
