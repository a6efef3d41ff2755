import QtQuick
import QtQuick.Shapes
import Kestrove.Controls

// What stands for media that is not drawn: a purple-to-blue diagonal and a play symbol.
Item {
    id: placeholder
    objectName: "imaginePlaceholder"

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: placeholder.width; y2: placeholder.height
                // The system purple at 55 % and blue at 35 %.
                GradientStop { position: 0; color: Qt.rgba(0.749, 0.353, 0.949, 0.55) }
                GradientStop { position: 1; color: Qt.rgba(0.039, 0.518, 1.0, 0.35) }
            }
            startX: 0; startY: 0
            PathLine { x: placeholder.width; y: 0 }
            PathLine { x: placeholder.width; y: placeholder.height }
            PathLine { x: 0; y: placeholder.height }
            PathLine { x: 0; y: 0 }
        }
    }

    ShellIcon {
        objectName: "imaginePlaceholderSymbol"
        anchors.centerIn: parent
        symbol: "play.circle.fill"
        size: 46
        color: "white"
        opacity: 0.9
    }
}
