import QtQuick
import QtQuick.Layouts
import Kestrove.Controls

// What an empty library shows: the section's name and what it does.
Item {
    objectName: "imagineEmptyState"

    FontMetrics { id: bodyMetrics; font.pixelSize: 13 }

    ColumnLayout {
        x: 38
        width: Math.min(680, Math.max(0, parent.width - 76))
        height: parent.height
        spacing: 14
        Item { Layout.fillHeight: true }
        Text {
            objectName: "imagineEmptyEyebrow"
            text: "GROK IMAGINE"
            color: KestroveTheme.acid
            font.pixelSize: 11
            font.weight: Font.DemiBold
            font.family: "monospace"
            font.letterSpacing: 1.2
        }
        Text {
            objectName: "imagineEmptyTitle"
            text: "Create something\nworth keeping."
            color: KestroveTheme.text
            font.pixelSize: 36
            font.weight: Font.DemiBold
            font.letterSpacing: -1.7
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "imagineEmptyDetail"
            text: "Describe an image or video. Grok Build will generate it\nand kestrove will keep a local copy in your library."
            color: KestroveTheme.muted
            font.pixelSize: 13
            // Four points between the lines.
            lineHeightMode: Text.FixedHeight
            lineHeight: bodyMetrics.height + 4
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
    }
}
