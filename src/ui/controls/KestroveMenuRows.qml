import QtQuick

// The rows of a `KestroveMenu` built the first time it opens (its `rows`).
QtObject {
    default property list<Item> items
}
