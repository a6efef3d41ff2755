import QtQuick
import Kestrove.Controls

// The Remote section's detail (pairing, host, host task); its content belongs to the
// remote client's own views.
Rectangle {
    objectName: "macRemoteDetail"
    color: KestroveTheme.workspace
}
