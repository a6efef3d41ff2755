import QtQuick
import Kestrove.Controls

// A destination whose page is not built yet.
Column {
    property string title
    objectName: "settingsPlaceholderPage"
    spacing: KestroveTheme.spacingXL
    SettingsSectionTitle { title: parent.title; detail: "This page is not available yet." }
}
