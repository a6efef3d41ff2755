import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// Workspace defaults (shown only), the interface size, and the about card.
Column {
    id: page
    objectName: "generalPage"
    required property SettingsPresenter settings
    readonly property generalState general: settings.general
    spacing: KestroveTheme.spacingXL

    SettingsSectionTitle {
        title: "Workspace defaults"
        detail: "The choices kestrove uses when you start a new task."
    }
    KestroveCard {
        SettingsRow {
            objectName: "defaultModelRow"
            icon: "arrow.triangle.branch"
            title: "Default model"
            detail: page.general.routingDetail
            ValuePill { objectName: "routingPill"; text: page.general.routingLabel; warning: false }
        }
        SettingsDivider {}
        SettingsRow {
            objectName: "approvalRow"
            icon: page.general.approvalSymbol
            title: "Approval mode"
            detail: page.general.approvalDetail
            ValuePill { objectName: "approvalPill"; text: page.general.approvalLabel; warning: page.general.approvalWarning }
        }
    }

    SettingsSectionTitle {
        title: "Appearance"
        detail: "Adjust the entire kestrove workspace without changing project content."
    }
    KestroveCard {
        Item {
            width: parent.width
            height: 32
            SettingsIcon { id: sizeIcon; systemName: "textformat.size"; anchors.verticalCenter: parent.verticalCenter }
            Column {
                x: sizeIcon.width + 15
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                SettingsRowTitle { text: "Interface size" }
                SettingsRowDetail { objectName: "interfaceSizeHint"; text: page.settings.interfaceSizeHint }
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: KestroveTheme.spacingS
                IconButton {
                    objectName: "scaleMinus"
                    variant: "square"
                    symbol: "minus"
                    help: "Decrease interface size"
                    enabled: page.general.canDecrease
                    onClicked: page.settings.decreaseInterfaceScale()
                }
                Text {
                    objectName: "scalePercent"
                    width: 48
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    text: page.general.percentText
                    font.pixelSize: KestroveTheme.fontCaption
                    font.weight: Font.DemiBold
                    color: KestroveTheme.text
                }
                IconButton {
                    objectName: "scalePlus"
                    variant: "square"
                    symbol: "plus"
                    help: "Increase interface size"
                    enabled: page.general.canIncrease
                    onClicked: page.settings.increaseInterfaceScale()
                }
                KestroveButton {
                    objectName: "scaleReset"
                    text: "Reset"
                    compact: true
                    enabled: page.general.canReset
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: page.settings.resetInterfaceScale()
                }
            }
        }
    }

    SettingsSectionTitle {
        title: "About kestrove"
        detail: "One workspace for the subscriptions you already pay for."
    }
    KestroveCard {
        Item {
            width: parent.width
            height: Math.max(48, about.implicitHeight)
            KestroveMark { id: mark; size: 48; includesBackground: true }
            Column {
                id: about
                x: mark.width + 15
                width: parent.width - x
                spacing: 5
                Text {
                    objectName: "aboutVersion"
                    text: "kestrove " + page.settings.appVersion
                    font.pixelSize: KestroveTheme.fontSubheading
                    font.weight: Font.DemiBold
                    color: KestroveTheme.text
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Free, independent research software. kestrove does not provide or resell model access, and is not affiliated with the connected providers."
                    font.pixelSize: KestroveTheme.fontCaption
                    color: KestroveTheme.muted
                }
            }
        }
    }
}
