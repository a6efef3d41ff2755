import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The About box, built the first time it is asked for.
KestroveDialog {
    id: aboutDialog
    objectName: "aboutDialog"
    required property AboutPresenter about
    // It belongs over the window, not at the loader.
    parent: Overlay.overlay
    title: "kestrove"
    width: 380

    // A line of the About box: centred and wrapped.
    component AboutLine: Text {
        width: parent ? parent.width : 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: KestroveTheme.fontBody
        color: KestroveTheme.muted
    }

    footer: KestroveDialogButtons {
        // Qt 6.4's qmllint does not find the enums of the attached DialogButtonBox.
        KestroveDialogButton { text: "OK"; prominent: true; compact: true; role: DialogRole.Accept }
    }
    contentItem: Column {
        spacing: KestroveTheme.spacingM
        KestroveMark { size: 46; anchors.horizontalCenter: parent.horizontalCenter }
        AboutLine { objectName: "aboutVersion"; text: aboutDialog.about.versionText; color: KestroveTheme.text; font.weight: Font.DemiBold }
        AboutLine { objectName: "aboutBuild"; text: aboutDialog.about.buildText; visible: text.length > 0 }
        AboutLine { objectName: "aboutLicence"; text: aboutDialog.about.licenceText }
        Item { width: 1; height: KestroveTheme.spacingXS }
        AboutLine { text: aboutDialog.about.runtimesTitle; color: KestroveTheme.text; font.weight: Font.DemiBold }
        AboutLine { objectName: "aboutRuntimes"; text: aboutDialog.about.runtimesText }
        KestroveButton {
            objectName: "aboutLogsLink"
            anchors.horizontalCenter: parent.horizontalCenter
            variant: "link"
            text: aboutDialog.about.logsLinkText
            onClicked: aboutDialog.about.openLogsFolder()
            ToolTip.text: aboutDialog.about.logsFolder
            ToolTip.visible: hovered
            ToolTip.delay: 600
        }
        AboutLine { objectName: "aboutError"; text: aboutDialog.about.errorText; visible: text.length > 0; color: KestroveTheme.red }
    }
}
