pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The one drop-down choice: a field in the text field's look (30 high, workspace fill,
// bright outline) with a chevron, whose list opens as a menu does (raised surface,
// outline, shadow, 28-point rows).
ComboBox {
    id: box
    implicitHeight: 30
    leftPadding: 10
    rightPadding: 28
    font.pixelSize: KestroveTheme.fontCaption
    background: Rectangle {
        radius: 8
        color: KestroveTheme.workspace
        border.width: 1
        border.color: box.visualFocus ? KestroveTheme.acidSoft : KestroveTheme.lineBright
    }
    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        font: box.font
        color: box.enabled ? KestroveTheme.text : KestroveTheme.dim
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: ShellIcon {
        x: box.width - width - 10
        anchors.verticalCenter: parent.verticalCenter
        symbol: "chevron.up.chevron.down"
        size: 11
        color: KestroveTheme.muted
    }
    // A delegate reads the box it belongs to. Its text is the box's own text for the row,
    // which reads every kind of list (a list of the C++ side's value types too, which no
    // role lookup here reaches).
    delegate: ItemDelegate {
        id: row
        required property int index
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 28
        leftPadding: 10
        rightPadding: 10
        highlighted: box.highlightedIndex === index
        contentItem: Text {
            text: box.textAt(row.index)
            textFormat: Text.PlainText
            font: box.font
            color: KestroveTheme.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            x: 4
            width: row.width - 8
            radius: 6
            color: row.highlighted ? KestroveTheme.selected : "transparent"
        }
    }
    // The list is as wide as its longest row, as a desktop's drop-down lists are, and never
    // narrower than the box.
    property real listWidth: 0
    TextMetrics { id: rowText; font: box.font }
    function measureList() {
        var widest = 0;
        for (var i = 0; i < count; ++i) {
            rowText.text = textAt(i);
            widest = Math.max(widest, rowText.advanceWidth);
        }
        listWidth = Math.ceil(widest) + 20 + 8;
    }
    popup: Popup {
        y: box.height + 4
        width: Math.max(box.width, box.listWidth)
        // Zoomed with the view it opens from, growing down from the box.
        transformOrigin: Popup.TopLeft
        onAboutToShow: {
            box.measureList();
            scale = KestroveTheme.zoomOf(parent);
        }
        margins: 8
        padding: 4
        implicitHeight: Math.min(rowList.implicitHeight + 8, 320)
        contentItem: ListView {
            id: rowList
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
        }
        background: KestroveSurface { radius: 9; shadowSpread: 12 }
    }
}
