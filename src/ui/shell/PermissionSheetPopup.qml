import QtQuick
import Kestrove.Transcript

// An agent's request for approval, loaded by URL while one is pending; its parent is the
// loader, which covers the root view.
PermissionSheet {
    anchors.centerIn: parent
    visible: true
}
