#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrove::platform {

// A child program run the way every outside program of this application is run:
// - its environment is exactly the one given (nothing inherited behind our back);
// - it leads its own process group, so stopping it stops whatever it started;
// - stop() sends SIGTERM to the group and SIGKILL after a grace period;
// - output is drained as it arrives, never left to fill a pipe;
// - stdin is /dev/null unless the caller keeps it open to talk to the child.
// The object lives on the thread that created it; signals are emitted there.
class ChildProcess : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString program; // absolute path, or a name looked up on the child's PATH
        QStringList arguments;
        QString workingDirectory; // empty: the current folder
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        bool splitStdoutLines = false; // emit stdoutLine per '\n'-ended line instead of stdoutData
        // With split lines: a line longer than this is dropped whole and lineTooLong is
        // emitted once for it; the lines after it are split as usual. Negative: no limit.
        qint64 maxLineBytes = -1;
        bool keepStdinOpen = false; // false: stdin reads /dev/null
        bool mergeStderr = false; // stderr joins stdout in one pipe, in write order
        int terminateGraceMs = 2000;
    };

    struct RunResult
    {
        bool started = false;
        bool timedOut = false; // we had to kill it at the time limit
        bool crashed = false; // ended by a signal
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
        bool outputTruncated = false;
        QString errorString;

        bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }
    };

    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    bool start(const Options &options);
    QString errorString() const { return m_error; }
    qint64 processId() const;
    bool isRunning() const;

    // Queues the bytes for the child's stdin. False when the child has ended or a write to
    // it already failed; a failure found later, when the queued bytes reach the pipe, is
    // reported by writeFailed. writeError() holds the text of either.
    bool write(const QByteArray &bytes);
    QString writeError() const { return m_writeError; }
    void closeWriteChannel();

    // SIGTERM to the whole group, SIGKILL after the grace period if anyone is left.
    void stop(int graceMs = -1);
    // SIGKILL to the whole group now.
    void kill();
    // For an owner that is done with the child: closes its stdin once what is queued for
    // it is written, gives it kReadGraceMs from then to read that and end by itself, then
    // stops the group (as stop()) and frees this object once the group's SIGKILL has been
    // sent and the child has ended. Until then the application object (or, on a worker
    // thread, the end of that thread) owns it; a child still running when either ends
    // gets the rest of that sequence at once, blocking. Called on the object's thread; the
    // caller gives up its pointer and disconnects what it connected.
    void retire(int graceMs = -1);
    static constexpr int kReadGraceMs = 500;
    // How long queued input may take to reach a child that does not read it.
    static constexpr int kDrainLimitMs = 1000;

    // Blocks the calling thread; meant for tests and for worker threads.
    bool waitForFinished(int msecs = 30000);

    // Runs a program to the end on the calling thread (use a worker thread), reading its
    // output while it runs. At `timeoutMs` the group is killed and timedOut is set.
    // Output past `maxOutputBytes` per stream is read and dropped (outputTruncated).
    static RunResult run(const Options &options, int timeoutMs, const QByteArray &input = {},
        qint64 maxOutputBytes = -1);

    // Resolves `program` on the PATH of `environment` (not ours). Names containing "/"
    // are returned as they are when executable.
    static QString findExecutable(const QString &program, const QProcessEnvironment &environment);

    // SIGPIPE would kill us when a child closes its stdin early; writes report EPIPE instead.
    static void ignoreSigpipe();

Q_SIGNALS:
    void stdoutData(const QByteArray &bytes);
    void stdoutLine(const QByteArray &line); // without the trailing '\n'
    void lineTooLong(qint64 maxLineBytes);
    void stderrData(const QByteArray &bytes);
    void finished(int exitCode, bool crashed);
    void startFailed(const QString &error);
    // Writing to the child's stdin failed (it closed its end); nothing more can be written.
    void writeFailed(const QString &error);

private:
    void readStdout();
    void readStderr();
    void takeLimited(const QByteArray &chunk);
    void takeLines(const QByteArray &chunk);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    static void prepare(QProcess &process, const Options &options, QString *resolved);
    void inputDrained();
    void terminateRetired();
    void finishRetiringNow();

    enum class Retirement { none, draining, reading, terminated };

    std::unique_ptr<QProcess> m_process;
    QByteArray m_lineBuffer;
    qsizetype m_scanFrom = 0;
    bool m_splitLines = false;
    qint64 m_maxLineBytes = -1;
    bool m_skippingLine = false; // the rest of a line over the limit is read and dropped
    int m_graceMs = 2000;
    qint64 m_pid = 0;
    QString m_error;
    QString m_writeError;
    Retirement m_retirement = Retirement::none;
    int m_retireGraceMs = 0;
    QDeadlineTimer m_retireDeadline; // ends the stage the retirement is in
};

} // namespace kestrove::platform
