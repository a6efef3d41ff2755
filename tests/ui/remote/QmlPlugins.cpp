// The view modules the remote views' tests load, imported once for the whole test program
// (the program is built as one unit, where a second import of a plugin is a redefinition).
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Kestrove_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_SidebarPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ComposerPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_RemotePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_TranscriptPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_InspectorPlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_PalettePlugin)
Q_IMPORT_QML_PLUGIN(Kestrove_ImaginePlugin)
