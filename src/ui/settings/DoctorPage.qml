pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Settings

// The Connection & Provider Doctor: the model's last report and the two actions.
Column {
    id: page
    objectName: "doctorPage"
    required property SettingsPresenter settings
    readonly property doctorState doctor: settings.doctor
    spacing: KestroveTheme.spacingXL

    SettingsSectionTitle {
        title: "Connection & Provider Doctor"
        detail: "A single diagnostic pass for the project, Git safety, provider runtimes, remote host, relay, and signed update feeds."
    }
    Item {
        width: page.width
        height: 28
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: KestroveTheme.spacingM
            KestroveSpinner {
                objectName: "doctorSpinner"
                visible: page.doctor.running
                running: visible
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
            }
            SettingsRowDetail {
                objectName: "doctorSummary"
                width: page.width - actions.width - 40
                anchors.verticalCenter: parent.verticalCenter
                text: page.doctor.summary
            }
        }
        Row {
            id: actions
            anchors.right: parent.right
            spacing: KestroveTheme.spacingM
            KestroveButton { objectName: "repairButton"; text: "Repair & rerun"; compact: true; onClicked: page.settings.model.repairCommonIssues() }
            KestroveButton {
                objectName: "runDiagnosticsButton"
                text: "Run diagnostics"
                compact: true
                enabled: !page.doctor.running
                onClicked: page.settings.model.runConnectionDoctor()
            }
        }
    }
    KestroveCard {
        SettingsNotice {
            objectName: "doctorNotice"
            visible: !page.doctor.hasChecks
            icon: "stethoscope"
            title: "Ready to inspect"
            detail: "No diagnostic has run yet."
            color: KestroveTheme.acidSoft
        }
        Repeater {
            model: page.doctor.hasChecks ? page.doctor.rows : []
            Column {
                id: doctorRow
                required property doctorRow modelData
                required property int index
                objectName: "doctorRow_" + modelData.id
                width: parent.width
                spacing: 14
                Item {
                    width: parent.width
                    height: texts.implicitHeight
                    Item {
                        width: 22
                        height: 16
                        ShellIcon { anchors.centerIn: parent; symbol: doctorRow.modelData.symbol; size: 14; color: KestroveTheme[doctorRow.modelData.color] }
                    }
                    Column {
                        id: texts
                        x: 34
                        width: parent.width - x
                        spacing: KestroveTheme.spacingXS
                        SettingsRowTitle { text: doctorRow.modelData.title }
                        SettingsRowDetail { width: parent.width; text: doctorRow.modelData.detail }
                        Text {
                            objectName: "doctorRemediation_" + doctorRow.modelData.id
                            visible: doctorRow.modelData.remediation.length > 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: doctorRow.modelData.remediation
                            font.pixelSize: KestroveTheme.fontCaption
                            font.weight: Font.Medium
                            color: KestroveTheme.warning
                        }
                    }
                }
                SettingsDivider { visible: doctorRow.index < page.doctor.rows.length - 1 }
            }
        }
    }
}
