#pragma once

// Shared helpers for the Codex tests: a fake `codex app-server` built from the scripted peer.

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <initializer_list>

#include <signal.h>

namespace kestrove::testing::codex {

inline QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

inline QJsonArray steps(std::initializer_list<const char *> list)
{
    QJsonArray array;
    for (const char *step : list)
        array.append(json(step));
    return array;
}

// The runtime's side of a fresh client's handshake that opens thread "T1".
inline QJsonArray handshake()
{
    return steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {"userAgent": "codex"}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "thread/start"}})",
        R"({"reply": {"thread": {"id": "T1"}}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}})",
        R"({"reply": {"rateLimits": {"primary": {"usedPercent": 12, "resetsAt": 1800000000}}}})",
    });
}

} // namespace kestrove::testing::codex

namespace kestrove::testing::codex {

// A step that makes the fake runtime send one notification.
inline QJsonObject notify(const QString &method, const char *params = "{}")
{
    return QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("method"), method }, { QStringLiteral("params"), json(params) } } } };
}

// A step that makes the fake runtime send one request of its own.
inline QJsonObject request(const QJsonValue &id, const QString &method, const char *params = "{}")
{
    return QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), id }, { QStringLiteral("method"), method },
            { QStringLiteral("params"), json(params) } } } };
}

// A step that makes the fake runtime write its process id to `path`.
inline QJsonObject writePid(const QString &path)
{
    return QJsonObject { { QStringLiteral("writeFile"), path },
        { QStringLiteral("content"), QStringLiteral("${pid}\n") } };
}

// The process id a fake runtime wrote with writePid(), once it is there.
inline qint64 readPid(const QString &path)
{
    qint64 pid = 0;
    waitUntil([&] {
        pid = readFile(path).trimmed().toLongLong();
        return pid > 0;
    });
    return pid;
}

// Whether the process has ended (and been reaped) within `timeoutMs`.
inline bool processGone(qint64 pid, int timeoutMs = 5000)
{
    return waitUntil([pid] { return ::kill(pid_t(pid), 0) != 0; }, timeoutMs);
}

} // namespace kestrove::testing::codex
