import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrove.Controls
import Kestrove.Transcript

// An agent's request for approval, as a modal sheet: Reject (Escape), and one button per
// allowing answer the agent offered; "allow once" is the default (Return).
KestroveDialog {
    id: sheet
    objectName: "permissionSheet"
    width: 540
    padding: 22
    topPadding: 22
    bottomPadding: 22
    closePolicy: Popup.NoAutoClose

    readonly property list<allowButton> buttons: TranscriptState.permissionButtons
    function defaultOption(): string {
        // `var`, not `let` or `const`, which Qt 6.4's QML compiler cannot compile.
        for (var i = 0; i < buttons.length; ++i) {
            if (buttons[i].isDefault)
                return buttons[i].optionID
        }
        return ""
    }
    initialFocus: keys

    contentItem: ColumnLayout {
        id: keys
        spacing: 18
        focus: true
        Keys.onEscapePressed: TranscriptState.rejectPermission()
        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                var option = sheet.defaultOption()
                if (option.length > 0)
                    TranscriptState.respondToPermission(option)
                event.accepted = true
            }
        }
        RowLayout {
            spacing: 13
            ShellIcon { symbol: "checkmark.shield.fill"; size: 25; color: KestroveTheme.warning; Layout.alignment: Qt.AlignTop }
            ColumnLayout {
                spacing: KestroveTheme.spacingXS
                Layout.fillWidth: true
                Text { objectName: "permissionHeader"; text: TranscriptState.permissionHeader; textFormat: Text.PlainText; font.pixelSize: KestroveTheme.fontHeading; font.weight: Font.DemiBold; color: KestroveTheme.text }
                Text { objectName: "permissionTitle"; Layout.fillWidth: true; text: TranscriptState.permissionTitle; textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: KestroveTheme.fontBody; color: KestroveTheme.muted }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(100, Math.min(260, detail.implicitHeight + 24))
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.045)
            Flickable {
                anchors.fill: parent
                anchors.margins: 12
                contentHeight: detail.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                TextEdit {
                    id: detail
                    objectName: "permissionDetail"
                    width: parent.width
                    text: TranscriptState.permissionDetail
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: KestroveTheme.fontBody
                    color: KestroveTheme.text
                    selectionColor: KestroveTheme.selected
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            KestroveButton {
                objectName: "rejectPermissionButton"
                text: "Reject"
                compact: true
                onClicked: TranscriptState.rejectPermission()
            }
            Item { Layout.fillWidth: true }
            Repeater {
                model: sheet.buttons
                delegate: KestroveButton {
                    required property allowButton modelData
                    objectName: "allowPermissionButton_" + modelData.optionID
                    text: modelData.title
                    compact: true
                    prominent: modelData.prominent
                    highlighted: modelData.prominent
                    property bool isDefault: modelData.isDefault
                    onClicked: TranscriptState.respondToPermission(modelData.optionID)
                }
            }
        }
    }
}
