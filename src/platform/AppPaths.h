#pragma once

#include <QString>

namespace kestrove::platform {

// Where the application keeps its files. Every area asks here so that tests can point
// the whole program at a temporary HOME / XDG tree.
class AppPaths
{
public:
    // $XDG_DATA_HOME/kestrove (default ~/.local/share/kestrove).
    static QString dataDir();
    // $XDG_CONFIG_HOME/kestrove (default ~/.config/kestrove).
    static QString configDir();
    // Folder holding one file per user-defaults key.
    static QString defaultsDir();
    // dataDir() + "/" + relative, without creating anything.
    static QString dataPath(const QString &relative);
    // Where the program's log is written: $XDG_STATE_HOME/kestrove/logs (default
    // ~/.local/state/kestrove/logs), without creating anything.
    static QString logsDir();
    // The user's home folder, as the child processes should see it.
    static QString homeDir();
};

} // namespace kestrove::platform
