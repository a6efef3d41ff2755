/*
 * Sends Qt messages above debug level to a size-limited file, then passes every message on to the
 * handler installed before, if there was one. install() puts handle() in Qt's path, and handle()
 * calls append(), which opens the file anew for each line. One mutex covers the file work of all
 * threads.
 */
#include "platform/AppLog.h"

#include "platform/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace kestrove::platform {

namespace {

QtMessageHandler g_previous = nullptr;
QMutex g_mutex;
// A failure while writing may itself be reported; that report is not written again.
thread_local bool t_writing = false;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "info";
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg)
        AppLog::append(type, message);
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

void AppLog::install()
{
    g_previous = qInstallMessageHandler(handle);
}

QString AppLog::filePath()
{
    return AppPaths::logsDir() + QStringLiteral("/kestrove.log");
}

QString AppLog::ensureFolder()
{
    const QString folder = AppPaths::logsDir();
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

void AppLog::append(QtMsgType type, const QString &message)
{
    // Checked before the mutex is taken: a nested report on this thread would otherwise wait for a
    // lock the thread already holds.
    if (t_writing)
        return;
    t_writing = true;
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' '
        + levelName(type) + ' ' + message.toUtf8() + '\n';
    {
        const QMutexLocker lock(&g_mutex);
        ensureFolder();
        const QString path = filePath();
        // A missing file counts as 0 bytes. With 1048500 bytes present, a 100-byte line makes
        // 1048600, over 1048576, so the file is moved first.
        if (QFileInfo(path).size() + line.size() > kMaximumBytes) {
            // QFile::rename() does not overwrite, so the old .1 has to go first.
            QFile::remove(path + QStringLiteral(".1"));
            QFile::rename(path, path + QStringLiteral(".1"));
        }
        QFile file(path);
        if (file.open(
                QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
            file.write(line);
    }
    t_writing = false;
}

} // namespace kestrove::platform
