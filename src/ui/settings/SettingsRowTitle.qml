import QtQuick
import Kestrove.Shell

Text {
    font.pixelSize: 12
    font.weight: Font.DemiBold
    color: KestroveTheme.text
}
