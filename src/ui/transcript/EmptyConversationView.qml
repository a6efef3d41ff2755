import QtQuick
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// The greeting of an empty conversation, with three starter prompts for the section.
Item {
    id: empty
    objectName: "emptyConversationView"

    // A soft glow from the top trailing corner.
    Canvas {
        anchors.fill: parent
        onPaint: {
            // `var`, not `let` or `const`, which Qt 6.4's QML compiler cannot compile.
            var ctx = getContext("2d")
            ctx.reset()
            var gradient = ctx.createRadialGradient(width, 0, 10, width, 0, 440)
            gradient.addColorStop(0, Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0.065))
            gradient.addColorStop(1, Qt.rgba(KestroveTheme.acid.r, KestroveTheme.acid.g, KestroveTheme.acid.b, 0))
            ctx.fillStyle = gradient
            ctx.fillRect(0, 0, width, height)
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Item { Layout.fillHeight: true; Layout.minimumHeight: 44 }
        // Centred in the space the conversation has (beside a docked inspector too), and
        // never wider than it: the greeting wraps and the starters flow onto more rows.
        ColumnLayout {
            id: greeting
            // The width the column has: the layout's own width follows its rows' wishes,
            // so the rows are held to this rather than to that.
            readonly property real room: Math.max(0, Math.min(680, empty.width - 56))
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 680
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            spacing: 19
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 38
                height: 38
                radius: 11
                color: KestroveTheme.acid
                ShellIcon { anchors.centerIn: parent; symbol: "sparkles"; size: 17; color: KestroveTheme.acidInk }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                spacing: KestroveTheme.spacingM
                Text {
                    objectName: "emptyGreeting"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: TranscriptState.emptyGreeting
                    font.pixelSize: KestroveTheme.fontDisplay
                    font.weight: Font.DemiBold
                    font.letterSpacing: -1.05
                    color: KestroveTheme.text
                }
                Text {
                    objectName: "emptyDetail"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: Math.min(500, greeting.room)
                    Layout.preferredWidth: Math.min(500, greeting.room, implicitWidth)
                    text: TranscriptState.emptyDetail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    lineHeight: 1.25
                    font.pixelSize: KestroveTheme.fontBody
                    color: KestroveTheme.muted
                }
            }
            Flow {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(greeting.room, chipsWidth)
                spacing: KestroveTheme.spacingM
                readonly property real chipsWidth: {
                    var total = 0
                    for (var i = 0; i < chips.count; ++i)
                        total += chips.itemAt(i) ? chips.itemAt(i).implicitWidth : 0
                    return total + Math.max(0, chips.count - 1) * spacing
                }
                Repeater {
                    id: chips
                    model: TranscriptState.starterChips
                    delegate: PromptChip {
                        required property starterChip modelData
                        text: modelData.text
                        symbol: modelData.icon
                    }
                }
            }
        }
        Item { Layout.fillHeight: true; Layout.minimumHeight: 40 }
    }
}
