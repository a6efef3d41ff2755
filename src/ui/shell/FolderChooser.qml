import QtQuick
import Kestrove.Controls
import Kestrove.Shell

// The in-app folder chooser for a new project, made the first time it is asked for; it
// starts in the home folder and can make a new folder for the project.
FileChooser {
    objectName: "folderChooser"
    title: "Choose a project"
    acceptText: "Open Project"
    foldersOnly: true
    // Each opening starts in the home folder.
    onAboutToShow: folder = ShellState.navigation.homeFolder()
    onChosen: (paths) => ShellState.navigation.addProject(ShellState.navigation.folderUrl(paths[0]))
}
