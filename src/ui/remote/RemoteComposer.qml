import QtQuick

// The host task's composer's place; filled by the remote composer.
Item {
    objectName: "remoteComposer"
    implicitHeight: 0
}
