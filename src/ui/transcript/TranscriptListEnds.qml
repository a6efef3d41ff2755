import QtQuick

// The transcript list's footer, an empty frame as large as what the list places in it.
// It is made in a document of its own, unbound, because Qt 6.4's list views cannot build
// a footer component bound to the document that declares it.
QtObject {
    readonly property Component footer: Component {
        Item {
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }
}
