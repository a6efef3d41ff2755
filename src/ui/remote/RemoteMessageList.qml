import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Remote
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// The host task's transcript: the shared transcript list over the host task's presenter,
// with the empty task's panel and its starter prompts while the task has no entries.
MessageList {
    id: hostList
    objectName: "remoteMessageList"
    required property RemoteTranscriptPresenter transcript
    presenter: transcript
    navigationRingColor: KestroveTheme.acidSoft
    navigationRingOpacity: 0.9
    // The transcript's list builds this with its own Loader, and Qt 6.4's Loader cannot build
    // a bound component: it stays unbound and reads this file's ids unchecked.
    // qmllint disable unqualified
    emptyContent: Component {
        Item {
            width: hostList.width
            height: panel.implicitHeight + 80
            ColumnLayout {
                id: panel
                objectName: "remoteEmptyTask"
                x: (hostList.width - hostList.columnWidth) / 2
                y: 40
                width: hostList.columnWidth
                spacing: 10
                Text {
                    objectName: "remoteEmptyTaskEyebrow"
                    text: "HOST PROJECT READY"
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    font.letterSpacing: 1.15
                    color: KestroveTheme.acid
                }
                Text {
                    objectName: "remoteEmptyTaskTitle"
                    Layout.fillWidth: true
                    text: "What should the host build next?"
                    wrapMode: Text.Wrap
                    font.pixelSize: 27
                    font.weight: Font.DemiBold
                    color: KestroveTheme.text
                }
                Text {
                    objectName: "remoteEmptyTaskDetail"
                    Layout.fillWidth: true
                    text: hostList.transcript.emptyDetail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: KestroveTheme.muted
                }
                Row {
                    objectName: "remoteStarters"
                    Layout.topMargin: 9
                    spacing: 8
                    enabled: hostList.transcript.startersEnabled
                    Repeater {
                        model: hostList.transcript.starters
                        delegate: RemoteStarterPrompt {
                            required property starterChip modelData
                            title: modelData.text
                            symbol: modelData.icon
                            onClicked: hostList.transcript.sendStarter(modelData.text)
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
