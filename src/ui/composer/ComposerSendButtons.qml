import QtQuick
import QtQuick.Layouts
import Kestrove.Common
import Kestrove.Controls

// The trailing buttons of the prompt box: stop (while the agent works), dictation and
// send. The controller gives their symbols, help texts and enablement.
RowLayout {
    id: buttons
    required property ComposerInput controller
    spacing: 7

    IconButton {
        variant: "framed"
        objectName: "stopButton"
        visible: buttons.controller.showsStop
        side: 29
        cornerRadius: 8
        symbol: "stop.fill"
        help: buttons.controller.stopHelp
        tint: KestroveTheme.text
        fill: KestroveTheme.panelRaised
        stroke: KestroveTheme.lineBright
        onClicked: buttons.controller.stopAgent()
    }

    IconButton {
        variant: "framed"
        objectName: "microphoneButton"
        side: 29
        cornerRadius: 8
        symbol: buttons.controller.listening ? "waveform" : "mic.fill"
        help: buttons.controller.microphoneHelp
        tint: buttons.controller.listening ? KestroveTheme.acidInk : KestroveTheme.muted
        fill: buttons.controller.listening ? KestroveTheme.acid : KestroveTheme.panel
        stroke: buttons.controller.listening ? KestroveTheme.acid : KestroveTheme.line
        onClicked: buttons.controller.toggleDictation()
    }

    IconButton {
        variant: "framed"
        objectName: "sendButton"
        side: 29
        cornerRadius: 8
        symbol: buttons.controller.sendSymbol
        symbolSize: 12
        help: buttons.controller.sendHelp
        enabled: buttons.controller.sendEnabled
        opacity: enabled ? 1 : 0.34
        tint: KestroveTheme.acidInk
        fill: KestroveTheme.acid
        stroke: "transparent"
        onClicked: buttons.controller.submit()
    }
}
