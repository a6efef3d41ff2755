import QtQuick
import Kestrove.Controls
import Kestrove.Settings

// One usage window: its title, the percentage and a thin bar.
Column {
    id: meter
    property usageMeterRow meterData
    spacing: 5
    Item {
        width: meter.width
        height: label.implicitHeight
        Text { text: meter.meterData.title; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.muted }
        Text {
            id: label
            objectName: "usagePercent"
            anchors.right: parent.right
            text: meter.meterData.percentText
            font.pixelSize: KestroveTheme.fontCaption
            font.weight: Font.DemiBold
            color: KestroveTheme.muted
        }
    }
    Rectangle {
        width: meter.width
        height: 4
        radius: 2
        color: KestroveTheme.line
        Rectangle {
            objectName: "usageBar"
            width: parent.width * meter.meterData.fraction
            height: 4
            radius: 2
            color: KestroveTheme[meter.meterData.color || "acidSoft"]
        }
    }
}
