/*
 * Helpers that let a test stand in a scripted program for a real command-line runtime and look at
 * what it was sent. A test writes the peer with its script, has it started, waits on the event
 * loop, then reads the record file back. The file helpers beneath serve both the peer and the
 * tests themselves.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <sys/stat.h>

namespace kestrove::testing {

QString fixturesDir()
{
    return QStringLiteral(KESTROVE_FIXTURES_DIR);
}

QString fixturePath(const QString &relative)
{
    return fixturesDir() + QLatin1Char('/') + relative;
}

QString testHome()
{
    return qEnvironmentVariable("HOME");
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0. Call it on the thread whose events the condition depends on.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        // Yields the processor so that worker threads can progress and the loop does not keep a
        // core busy.
        QThread::msleep(1);
    }
    return true;
}

QString makeScriptedPeer(
    const QString &dir, const QString &name, const QJsonArray &script, const QString &recordPath)
{
    QDir().mkpath(dir);
    const QString scriptPath = dir + QLatin1Char('/') + name + QStringLiteral(".script.json");
    writeFile(scriptPath, QJsonDocument(script).toJson());
    const QString exe = dir + QLatin1Char('/') + name;
    // exec replaces the shell with Python, so the process the caller started is the peer itself,
    // and "$@" hands on the caller's arguments unchanged. The paths stand in single quotes: spaces
    // are fine, but a path must not contain a single quote.
    const QByteArray body = "#!/bin/sh\nexec /usr/bin/python3 '"
        + fixturePath(QStringLiteral("scripted_peer.py")).toUtf8() + "' --script '"
        + scriptPath.toUtf8() + "' --record '" + recordPath.toUtf8() + "' \"$@\"\n";
    writeFile(exe, body);
    // The file is written without the execute bit, which it needs to be started by its path.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return exe;
}

PeerRecord readPeerRecord(const QString &recordPath)
{
    PeerRecord record;
    QFile file(recordPath);
    // A peer that never made its record gives an empty one, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return record;
    bool first = true;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // The first line describes the process under "peer"; it goes into argv, cwd and
        // environment and is not counted as input.
        if (first) {
            first = false;
            const QJsonObject header = doc.object().value(QStringLiteral("peer")).toObject();
            for (const auto &arg : header.value(QStringLiteral("argv")).toArray())
                record.argv << arg.toString();
            record.cwd = header.value(QStringLiteral("cwd")).toString();
            record.environment = header.value(QStringLiteral("env")).toObject();
            continue;
        }
        const QJsonObject entry = doc.object();
        const QString text = entry.value(QStringLiteral("line")).toString();
        record.rawLines << text;
        // Input that is not a JSON object stays only in rawLines, so indexes in the two lists can
        // differ: after "hello" and {"id":1}, rawLines has two entries and received has one.
        const QJsonDocument message = QJsonDocument::fromJson(text.toUtf8());
        if (message.isObject())
            record.received << message.object();
    }
    return record;
}

QJsonArray concat(std::initializer_list<QJsonArray> parts)
{
    QJsonArray all;
    for (const QJsonArray &part : parts) {
        // Steps are appended singly because appending a part whole would nest it as an array
        // inside the script.
        for (const QJsonValue &step : part)
            all.append(step);
    }
    return all;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

int fileMode(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the permission, set-id and sticky bits: a regular file's
    // 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}

} // namespace kestrove::testing
