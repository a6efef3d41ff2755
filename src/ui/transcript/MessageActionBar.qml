import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Transcript
import Kestrove.Common

// The actions under a message: copy, read aloud, edit and branch, send again or retry,
// retry with another provider, branch the conversation. Dimmed until hovered or until one
// of its buttons holds the keys (the scope then has the focus), so the keyboard's outline
// shows at full strength; its buttons work either way.
FocusScope {
    id: bar
    objectName: "messageActionBar"
    // The local presenter or a host task's.
    property TranscriptPresenterBase presenter: TranscriptState
    property string entryID
    property bool trailing: false
    property bool hovered: false
    property bool copied: false
    signal copyRequested()
    signal editRequested()
    implicitHeight: 23
    opacity: hovered || activeFocus ? 1 : 0.42
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    readonly property var items: presenter.actionItems(entryID, copied, presenter.revision)
    // The buttons track the pointer only while it is over the message (which they stand in)
    // or while one of them holds the keys: while an answer streams, Qt checks every item
    // that tracks the pointer on every frame, and a transcript holds dozens of these. They
    // take their hover setting from this control, the style's own choice while tracking.
    readonly property bool tracksPointer: hovered || activeFocus
    Control {
        id: pointerScope
        anchors.fill: parent
        Binding on hoverEnabled { when: !bar.tracksPointer; value: false }
        Row {
            id: row
            spacing: KestroveTheme.spacingXXS
            // Clipped to the buttons and the reach of their focus rings (the padding, set off
            // by the margins so the buttons stay in place), which cuts nothing: Qt's hover
            // check passes the buttons by with one test while the pointer is elsewhere on the
            // message, rather than mapping the pointer into each of them on every frame.
            clip: true
            padding: 3
            y: -padding
            anchors.right: bar.trailing ? parent.right : undefined
            anchors.left: bar.trailing ? undefined : parent.left
            anchors.rightMargin: -padding
            anchors.leftMargin: -padding
            // Counted, not listed: a redraw of the labels keeps the buttons.
            // Each Loader builds a component of this file, and Qt 6.4's Loader cannot build a
            // bound component; so they read the bar by its id and the row's item through the
            // Loader they stand in (`parent.item`), unbound and untyped.
            // qmllint disable unqualified type
            Repeater {
                model: bar.items.length
                delegate: Loader {
                    required property int index
                    readonly property var item: bar.items[index] || ({})
                    sourceComponent: item.action === "retryWithAnotherProvider" ? providerMenuButton : actionButton
                }
            }
        }
    }

    Component {
        id: actionButton
        IconButton {
            objectName: "messageAction_" + parent.item.action
            variant: "compact"
            symbol: parent.item.icon
            label: parent.item.label
            enabled: parent.item.enabled
            onClicked: {
                switch (parent.item.action) {
                case "copy": bar.copyRequested(); break
                case "readAloud": bar.presenter.toggleSpeech(bar.entryID); break
                case "editAndBranch": bar.editRequested(); break
                case "retry": bar.presenter.retry(bar.entryID); break
                case "branch": bar.presenter.branch(bar.entryID); break
                }
            }
        }
    }
    Component {
        id: dividerLine
        Item { Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: KestroveTheme.line } }
    }
    Component {
        id: providerMenuButton
        IconButton {
            id: menuButton
            objectName: "messageAction_retryWithAnotherProvider"
            variant: "compact"
            symbol: "arrow.left.arrow.right"
            label: parent.item.label
            enabled: parent.item.enabled
            onClicked: {
                providers.model = bar.presenter.providerMenu()
                menu.popup(menuButton, 0, menuButton.height)
            }
            KestroveMenu {
                id: menu
                objectName: "retryProviderMenu"
                Instantiator {
                    id: providers
                    model: []
                    delegate: KestroveMenuItem {
                        required property var modelData
                        // A divider is a thin item of its own.
                        readonly property bool divider: modelData.separator === true
                        objectName: divider ? "providerMenuDivider" : "providerMenuItem_" + modelData.provider
                        text: divider ? "" : modelData.title
                        enabled: !divider && modelData.enabled
                        height: divider ? 9 : implicitHeight
                        Component.onCompleted: if (divider) contentItem = dividerLine.createObject(this)
                        onTriggered: bar.presenter.retryWith(bar.entryID, modelData.provider)
                    }
                    onObjectAdded: (index, object) => menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => menu.removeItem(object)
                }
            }
        }
    }
    // qmllint enable unqualified type
}
