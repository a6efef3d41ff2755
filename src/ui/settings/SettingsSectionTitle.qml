import QtQuick
import Kestrove.Controls

// A page's section heading: a title over its one-line explanation.
Column {
    id: sectionTitle
    property string title
    property string detail
    spacing: 3
    leftPadding: 2
    rightPadding: 2
    width: parent ? parent.width : implicitWidth
    Text {
        objectName: "sectionTitle"
        text: sectionTitle.title
        font.pixelSize: KestroveTheme.fontCallout
        font.weight: Font.DemiBold
        color: KestroveTheme.text
    }
    Text {
        text: sectionTitle.detail
        width: parent.width - 4
        wrapMode: Text.Wrap
        font.pixelSize: KestroveTheme.fontCaption
        color: KestroveTheme.muted
    }
}
