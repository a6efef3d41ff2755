import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Shell

// The floating card that follows a software update: label, message, indicator, at most
// one button, and a close button (it tells nothing that needs an answer).
Rectangle {
    id: banner
    objectName: "updateStatusBanner"
    property UpdateController status
    signal action()
    signal dismiss()
    readonly property string phase: status ? status.phase : "idle"
    readonly property bool busy: !!status && status.busy
    // No progress value: the indicator turns without a measure.
    readonly property bool hasProgress: !!status && status.progress !== undefined && status.progress !== null
    readonly property string buttonText: status ? status.actionTitle : ""
    implicitHeight: row.implicitHeight + 20
    radius: 12
    color: Qt.rgba(KestroveTheme.panel.r, KestroveTheme.panel.g, KestroveTheme.panel.b, 0.97)
    border.color: KestroveTheme.line
    // Its row lies well within it (focus rings included) and its tool tips open in the
    // window's popup layer, so a clip cuts nothing; it lets Qt's hover check, run on every
    // frame in which an item changed, pass the banner's controls by with one test while the
    // pointer is elsewhere.
    clip: true
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 13
        anchors.rightMargin: 13
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 11
        Item {
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            BusyIndicator {
                anchors.fill: parent
                visible: banner.busy && !banner.hasProgress
                running: visible
            }
            ProgressBar {
                objectName: "updateProgress"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                visible: banner.busy && banner.hasProgress
                from: 0
                to: 1
                value: banner.hasProgress ? banner.status.progress : 0
            }
            ShellIcon {
                anchors.centerIn: parent
                visible: !banner.busy
                size: 13
                color: banner.phase === "failed" ? KestroveTheme.red : KestroveTheme.acidSoft
                symbol: banner.phase === "available" || banner.phase === "ready" ? "arrow.down.circle.fill"
                      : banner.phase === "waiting" ? "clock.fill"
                      : banner.phase === "failed" ? "exclamationmark.triangle.fill" : "checkmark.shield.fill"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: KestroveTheme.spacingXXS
            Text { Layout.fillWidth: true; wrapMode: Text.Wrap; text: banner.status ? banner.status.label : ""; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold }
            Text {
                Layout.fillWidth: true
                text: banner.status ? banner.status.message : ""
                textFormat: Text.PlainText
                color: KestroveTheme.muted
                font.pixelSize: KestroveTheme.fontCaption
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        KestroveButton {
            visible: banner.buttonText.length > 0
            text: banner.buttonText
            compact: true
            prominent: banner.phase === "available" && !(banner.status && banner.status.waitingUntilIdle)
            onClicked: banner.action()
        }
        IconButton {
            objectName: "updateBannerClose"
            symbol: "xmark"
            help: "Close"
            onClicked: banner.dismiss()
        }
    }
}
