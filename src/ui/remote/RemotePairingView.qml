import QtQuick

// The pairing screen's place; filled by the pairing view.
Item {
    objectName: "remotePairingView"
}
