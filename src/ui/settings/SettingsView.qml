import QtQuick
import QtQuick.Controls
import Kestrove.Controls

// The settings window's content: the destinations on the left, the selected one's header and
// page on the right. Everything it shows comes from `settings`, made fresh for each opening.
Rectangle {
    id: view
    objectName: "settingsView"
    required property QtObject settings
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
            x: 9
            y: brand.y + brand.height + 22
            width: sidebar.width - 18
            spacing: KestroveTheme.spacingXS
            Repeater {
                model: view.settings.destinations
                SettingsSidebarButton {
                    required property var modelData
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
                text: "Credentials stay with each provider runtime on this Mac."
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
                sourceComponent: ProvidersPage { settings: view.settings }
            }

            ScrollView {
                id: scroller
                objectName: "settingsPageScroll"
                anchors.fill: parent
                visible: view.settings.destination !== "providers"
                contentWidth: availableWidth
                contentHeight: pageLoader.height + 48
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                Loader {
                    id: pageLoader
                    x: 24
                    y: 24
                    width: scroller.availableWidth - 48
                    sourceComponent: {
                        switch (view.settings.destination) {
                        case "general": return generalPage
                        case "routing": return routingPage
                        case "doctor": return doctorPage
                        case "updates": return updatesPage
                        case "remote": return view.settings.page ? remotePage : null
                        case "gateway": return view.settings.page ? gatewayPage : null
                        case "orchestration": return view.settings.page ? fleetPage : null
                        case "providers": return null
                        default: return placeholderPage
                        }
                    }
                }
            }
        }
    }

    Component { id: generalPage; GeneralPage { settings: view.settings } }
    Component { id: routingPage; RoutingPage { settings: view.settings } }
    Component { id: doctorPage; DoctorPage { settings: view.settings } }
    Component { id: updatesPage; UpdatesPage { settings: view.settings } }
    Component { id: remotePage; RemoteAccessPage { settings: view.settings; remote: view.settings.page } }
    Component { id: gatewayPage; PersonalGatewayPage { settings: view.settings; gateway: view.settings.page } }
    Component { id: fleetPage; FleetPage { settings: view.settings; fleet: view.settings.page } }
    Component {
        id: placeholderPage
        PlaceholderPage { title: view.settings.currentDestination.title || "" }
    }
}
