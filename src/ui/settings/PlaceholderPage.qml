import QtQuick
import Kestrove.Shell

// A destination whose page is not built yet.
Column {
    property string title
    objectName: "settingsPlaceholderPage"
    spacing: 16
    SettingsSectionTitle { title: parent.title; detail: "This page is not available yet." }
}
