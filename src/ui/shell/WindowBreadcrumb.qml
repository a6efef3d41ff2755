pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Shell

// The window title: the section icon, then up to three segments with chevrons between.
Row {
    id: crumb
    objectName: "windowBreadcrumb"
    spacing: 7
    readonly property var segments: ShellState.navigation.breadcrumbSegments
    // The room the toolbar leaves between its clusters; the segments share it and elide.
    property real maximumWidth: 400
    readonly property real segmentRoom: Math.max(24, (maximumWidth - 12 - segments.length * 23) / Math.max(1, segments.length))
    ShellIcon {
        anchors.verticalCenter: parent.verticalCenter
        symbol: ShellState.navigation.breadcrumbIcon
        color: KestroveTheme.acidSoft
        size: 12
    }
    Repeater {
        model: crumb.segments.length
        Row {
            id: segment
            required property int index
            readonly property bool last: segment.index === crumb.segments.length - 1
            spacing: 7
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "breadcrumbSegment" + segment.index
                anchors.verticalCenter: parent.verticalCenter
                text: crumb.segments[segment.index]
                textFormat: Text.PlainText
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: segment.last ? Font.DemiBold : Font.Normal
                color: segment.last ? KestroveTheme.text : KestroveTheme.muted
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.min(400 / crumb.segments.length, crumb.segmentRoom))
            }
            ShellIcon {
                visible: !segment.last
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.right"
                color: KestroveTheme.dim
                size: 9
            }
        }
    }
}
