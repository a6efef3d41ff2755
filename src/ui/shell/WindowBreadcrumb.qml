pragma ComponentBehavior: Bound

import QtQuick
import Kestrove.Controls
import Kestrove.Shell

// The window title: the section icon, then up to three segments with chevrons between.
Row {
    id: crumb
    objectName: "windowBreadcrumb"
    spacing: 7
    // The room the toolbar leaves between its clusters; the segments share it and elide.
    property real maximumWidth: 400
    // The most a segment may take: short segments show whole and the longest give way, each
    // to the same width, so that together they fill the room.
    readonly property real segmentRoom: {
        const count = segmentRepeater.count
        const room = Math.max(24, Math.min(400, maximumWidth) - 12 - count * 23)
        const wanted = []
        for (let i = 0; i < count; ++i) {
            const row = segmentRepeater.itemAt(i) as Row
            wanted.push(row ? (row.children[0] as Text).implicitWidth : 0)
        }
        wanted.sort((a, b) => a - b)
        let left = room
        for (let i = 0; i < wanted.length; ++i) {
            const share = left / (wanted.length - i)
            if (wanted[i] > share)
                return Math.max(24, share)
            left -= wanted[i]
        }
        return room
    }
    ShellIcon {
        anchors.verticalCenter: parent.verticalCenter
        symbol: ShellState.navigation.breadcrumbIcon
        color: KestroveTheme.acidSoft
        size: 12
    }
    Repeater {
        id: segmentRepeater
        model: ShellState.navigation.breadcrumbSegments.length
        Row {
            id: segment
            required property int index
            readonly property bool last: segment.index === ShellState.navigation.breadcrumbSegments.length - 1
            spacing: 7
            anchors.verticalCenter: parent.verticalCenter
            Text {
                objectName: "breadcrumbSegment" + segment.index
                anchors.verticalCenter: parent.verticalCenter
                text: ShellState.navigation.breadcrumbSegments[segment.index]
                textFormat: Text.PlainText
                font.pixelSize: KestroveTheme.fontCaption
                font.weight: segment.last ? Font.DemiBold : Font.Normal
                color: segment.last ? KestroveTheme.text : KestroveTheme.muted
                elide: Text.ElideRight
                width: Math.min(implicitWidth, crumb.segmentRoom)
                WholeTextTip {}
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
