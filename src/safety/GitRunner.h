#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace kestrove::safety {

struct GitResult
{
    bool started = false;
    bool crashed = false;
    int exitCode = -1;
    bool timedOut = false; // stopped at its time limit
    QByteArray output; // standard output (with standard error when merged)
    QByteArray errorOutput; // standard error, when kept apart
    QString startError;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
    // Everything the command printed, for error messages: its own words about what failed.
    QString message() const;
    // Standard output decoded as UTF-8 (invalid sequences become U+FFFD), untrimmed.
    QString text() const { return QString::fromUtf8(output); }
};

// Every Git command of the safety services goes through here. A project's own
// configuration (and the user's) must neither run programs on our behalf (fsmonitor,
// hooks) nor change the shape of the patches we store and apply later.
// Blocking: call from worker threads only.
class GitRunner
{
public:
    struct Options
    {
        qint64 maxOutputBytes = -1; // per stream; the rest is read and dropped
        bool mergeStderr = false; // one pipe for both, in write order
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A command still running then (a hung credential helper or filesystem) is killed
        // and reported, so that it does not hold its worker thread for good. Far past what
        // a checkpoint of a large project takes.
        int timeLimitMs = 10 * 60 * 1000;
    };

    static QString executable();
    // "-c" settings placed before every command: no fsmonitor, no hooks, no colour.
    static QStringList guardArguments();
    // Placed after "diff" in every diff whose text we keep, parse or apply.
    static QStringList diffFormatArguments();

    static GitResult run(const QString &folder, const QStringList &arguments);
    static GitResult run(
        const QString &folder, const QStringList &arguments, const Options &options);
};

} // namespace kestrove::safety
