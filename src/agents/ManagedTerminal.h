#pragma once

#include "agents/ACPClientError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrove::platform {
class ChildProcess;
}

namespace kestrove::agents {

// One command that an agent runs through its client: a child process leading its own
// process group, whose standard output and standard error are collected, in arrival
// order, into one buffer that keeps only the newest `outputByteLimit` bytes.
// Lives on the thread of its TerminalManager; everything here runs on that thread.
class ManagedTerminal : public QObject
{
    Q_OBJECT
public:
    explicit ManagedTerminal(qint64 outputByteLimit, QObject *parent = nullptr);
    ~ManagedTerminal() override;

    // Starts `program` (already resolved to a path) directly with `arguments`.
    std::optional<ACPClientError> start(const QString &command, const QString &program,
        const QStringList &arguments, const QString &workingDirectory,
        const QProcessEnvironment &environment);

    void append(const QByteArray &chunk);
    // {"output", "truncated", "exitStatus"}: the answer to terminal/output.
    QJsonObject snapshot() const;
    // Calls `completion` with {"exitCode", "signal"} once the command has ended (at once
    // when it already has). A command released before it ends reports a null exitCode.
    void waitForExit(std::function<void(const QJsonObject &)> completion);
    // Terminates the command's whole process group; output stays readable.
    void kill();
    // Terminates the command's process group if it still runs and stops collecting its
    // output. The object deletes itself once the command has ended.
    void release();

    bool isRunning() const;
    std::optional<int> exitCode() const { return m_exitCode; }
    qint64 outputByteLimit() const { return m_limit; }

    // Exposed for tests of the buffer rule.
    QByteArray output() const { return m_output; }
    bool wasTruncated() const { return m_truncated; }

private:
    void onFinished(int exitCode);

    platform::ChildProcess *m_process = nullptr;
    qint64 m_limit = 0;
    QByteArray m_output;
    bool m_truncated = false;
    std::optional<int> m_exitCode;
    bool m_released = false;
    QList<std::function<void(const QJsonObject &)>> m_waiters;
};

// The length of the shortest suffix cut from the front of `bytes` that leaves valid
// UTF-8: the number of leading bytes to drop. Linear in the size of `bytes`.
qsizetype invalidUtf8PrefixLength(const QByteArray &bytes);

} // namespace kestrove::agents
