#pragma once

#include <QString>
#include <QtGlobal>

namespace kestrove::platform {

// The program's own log: every message it reports above debug level also goes, with its
// time and level, to kestrove.log in `AppPaths::logsDir()` (folder 0700, file 0600), so a
// user can find it from About and hand it on. Past `kMaximumBytes` the file is moved to
// kestrove.log.1 (replacing the one before) and started again. Messages still reach the
// standard error output as before. Any thread.
class AppLog
{
public:
    static constexpr qint64 kMaximumBytes = 1024 * 1024;

    // Installed once by the program (not by tests), before anything is reported.
    static void install();
    // Appends one line as the handler does.
    static void append(QtMsgType type, const QString &message);
    // The file the log is written to.
    static QString filePath();
    // Makes the log's folder (0700) when it is missing; returns it.
    static QString ensureFolder();
};

} // namespace kestrove::platform
