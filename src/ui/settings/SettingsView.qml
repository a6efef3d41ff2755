pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Common
import Kestrove.Settings

// The settings window's content: the destinations on the left, the selected one's header and
// page on the right. Everything it shows comes from `settings`, made fresh for each opening.
Rectangle {
    id: view
    objectName: "settingsView"
    required property SettingsPresenter settings
    implicitWidth: 880
    implicitHeight: 650
    color: KestroveTheme.canvas

    Rectangle {
        id: sidebar
        objectName: "settingsSidebar"
        width: 190
        height: parent.height
        color: KestroveTheme.rail

        Row {
            id: brand
            x: 16
            y: 17
            spacing: 11
            KestroveMark { size: 34; includesBackground: true; anchors.verticalCenter: parent.verticalCenter }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text { text: "kestrove"; font.pixelSize: KestroveTheme.fontSubheading; font.weight: Font.Bold; color: KestroveTheme.text }
                Text { text: "Settings"; font.pixelSize: KestroveTheme.fontCaption; color: KestroveTheme.dim }
            }
        }

        Column {
            id: destinationList
            objectName: "settingsDestinations"
            property bool arrowKeysMoveFocus: true
            x: 9
            y: brand.y + brand.height + 22
            width: sidebar.width - 18
            spacing: KestroveTheme.spacingXS
            Repeater {
                model: view.settings.destinations
                SettingsSidebarButton {
                    required property settingsDestination modelData
                    objectName: "settingsDestination_" + modelData.id
                    width: destinationList.width
                    destinationID: modelData.id
                    title: modelData.title
                    symbol: modelData.symbol
                    selected: view.settings.destination === modelData.id
                    onClicked: view.settings.destination = modelData.id
                }
            }
        }

        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 15
            spacing: 5
            Row {
                spacing: 5
                ShellIcon { symbol: "lock.shield.fill"; size: 12; color: KestroveTheme.acidSoft; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Local-first"; font.pixelSize: KestroveTheme.fontCaption; font.weight: Font.DemiBold; color: KestroveTheme.acidSoft }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: DesktopText.say("Credentials stay with each provider runtime on this Mac.")
                font.pixelSize: KestroveTheme.fontCaption
                color: KestroveTheme.dim
            }
            Text {
                objectName: "settingsVersion"
                topPadding: 5
                text: "Version " + view.settings.appVersion
                font.pixelSize: KestroveTheme.fontCaption
                color: KestroveTheme.dim
                opacity: 0.8
            }
        }
    }

    Rectangle {
        id: sidebarRule
        x: sidebar.width
        width: KestroveTheme.hairline
        height: parent.height
        color: KestroveTheme.line
    }

    Item {
        id: column
        x: sidebarRule.x + sidebarRule.width
        width: parent.width - x
        height: parent.height

        Rectangle {
            id: header
            objectName: "settingsHeader"
            width: parent.width
            height: 68
            color: KestroveTheme.workspace
            Row {
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                Rectangle {
                    width: 36
                    height: 36
                    radius: 10
                    color: KestroveTheme.selected
                    ShellIcon { anchors.centerIn: parent; symbol: view.settings.currentDestination.symbol || ""; size: 16; color: KestroveTheme.acid }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: KestroveTheme.spacingXXS
                    Text {
                        objectName: "settingsHeaderTitle"
                        text: view.settings.currentDestination.title || ""
                        font.pixelSize: KestroveTheme.fontTitle
                        font.weight: Font.DemiBold
                        color: KestroveTheme.text
                    }
                    Text {
                        objectName: "settingsHeaderSubtitle"
                        text: view.settings.currentDestination.subtitle || ""
                        font.pixelSize: KestroveTheme.fontCaption
                        color: KestroveTheme.muted
                    }
                }
            }
        }
        Rectangle {
            id: headerRule
            y: header.height
            width: parent.width
            height: KestroveTheme.hairline
            color: KestroveTheme.line
        }

        Item {
            id: pageArea
            y: headerRule.y + headerRule.height
            width: parent.width
            height: parent.height - y

            // Providers lays out and scrolls its own columns.
            Loader {
                anchors.fill: parent
                active: view.settings.destination === "providers"
                Component.onCompleted: setSource(Qt.resolvedUrl("ProvidersPage.qml"), { settings: view.settings })
            }

            ScrollView {
                id: scroller
                objectName: "settingsPageScroll"
                anchors.fill: parent
                visible: view.settings.destination !== "providers"
                contentWidth: availableWidth
                contentHeight: pageLoader.height + 48
                ScrollBar.vertical: KestroveScrollBar {
                    objectName: "settingsPageScrollBar"
                    parent: scroller
                    x: scroller.width - width
                    y: scroller.topPadding
                    height: scroller.availableHeight
                    alwaysShown: true
                }
                Loader {
                    id: pageLoader
                    // The page's file and what it is made with; a new page is made whenever
                    // they change. Pages are files loaded by URL rather than inline
                    // components: Qt 6.4's Loader cannot build a component bound to this
                    // file, and an unbound one would read this file's ids unchecked.
                    readonly property string pageFile: view.pageFileFor(view.settings.destination)
                    x: 24
                    y: 24
                    width: scroller.availableWidth - 48
                    // The file loaded last: a page is made once, however often its
                    // destination's signals fire while it is shown.
                    property string loadedFile
                    onPageFileChanged: load()
                    Component.onCompleted: load()
                    function load(): void {
                        if (pageFile === loadedFile)
                            return
                        loadedFile = pageFile
                        if (pageFile.length > 0)
                            setSource(Qt.resolvedUrl(pageFile), view.pageProperties(view.settings.destination))
                        else
                            setSource("")
                    }
                }
            }
        }
    }

    // The page file shown for a destination, or none. The pages with a presenter of their
    // own wait for it.
    function pageFileFor(destination: string): string {
        switch (destination) {
        case "general": return "GeneralPage.qml"
        case "routing": return "RoutingPage.qml"
        case "doctor": return "DoctorPage.qml"
        case "updates": return "UpdatesPage.qml"
        case "remote": return view.settings.remoteAccessPage ? "RemoteAccessPage.qml" : ""
        case "gateway": return view.settings.gatewayPage ? "PersonalGatewayPage.qml" : ""
        case "orchestration": return view.settings.fleetPage ? "FleetPage.qml" : ""
        default: return "" // the providers page stands beside the list
        }
    }

    // What a destination's page is made with: a JavaScript object of initial properties.
    function pageProperties(destination: string): var {
        switch (destination) {
        case "remote": return { settings: view.settings, remote: view.settings.remoteAccessPage }
        case "gateway": return { settings: view.settings, gateway: view.settings.gatewayPage }
        case "orchestration": return { settings: view.settings, fleet: view.settings.fleetPage }
        default: return { settings: view.settings }
        }
    }
}
