import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Sidebar
import Kestrove.Common

// A project's instructions sheet, as its section in the sidebar opens it.
ProjectInstructionsEditor {
    id: sheet
    required property SidebarPresenterBase presenter
    required property string workspaceId
    onSaved: (text) => sheet.presenter.saveProjectInstructions(text, sheet.workspaceId)
}
