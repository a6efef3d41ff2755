/*
 * Builds the program's folder paths from the XDG base folders and the home folder. Each call works
 * its path out again, so a changed environment shows at once, and creates nothing.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrove::platform {

QString AppPaths::dataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/kestrove");
}

QString AppPaths::configDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/kestrove");
}

QString AppPaths::defaultsDir()
{
    return configDir() + QStringLiteral("/defaults");
}

QString AppPaths::dataPath(const QString &relative)
{
    return dataDir() + QLatin1Char('/') + relative;
}

QString AppPaths::logsDir()
{
    // XDG says a relative XDG_STATE_HOME is invalid and must be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as empty, which is not absolute either, so it takes the same
    // default.
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/kestrove/logs");
}

QString AppPaths::homeDir()
{
    return QDir::homePath();
}

} // namespace kestrove::platform
