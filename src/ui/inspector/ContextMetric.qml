import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// A value over its upper-case caption, in a card; shares its row's width.
Rectangle {
    id: metric
    property string value
    property string label
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 18
    radius: 8
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    Column {
        id: column
        x: 9; y: 9
        spacing: 3
        Text { objectName: "metricValue"; text: metric.value; textFormat: Text.PlainText; color: KestroveTheme.text; font.pixelSize: KestroveTheme.fontHeading; font.weight: Font.DemiBold }
        Text { text: metric.label.toUpperCase(); textFormat: Text.PlainText; color: KestroveTheme.dim; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.Medium; font.family: "monospace"; font.letterSpacing: 0.45 }
    }
}
