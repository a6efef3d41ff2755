import QtQuick
import QtQuick.Layouts
import Kestrove.Shell

// A rounded panel around a column of content.
Rectangle {
    id: card
    property real padding: 11
    property real spacing: 10
    default property alias content: column.data
    implicitHeight: column.implicitHeight + 2 * padding
    color: KestroveTheme.panel
    border.color: KestroveTheme.line
    radius: 9
    ColumnLayout {
        id: column
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: card.spacing
    }
}
