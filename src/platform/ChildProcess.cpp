#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace kestrove::platform {

namespace {

void signalGroup(qint64 pid, int sig)
{
    if (pid > 0)
        ::kill(pid_t(-pid), sig);
}

// How long a child that has had its SIGKILL may take to be reaped when nothing can wait
// for it later.
constexpr int kReapMs = 2000;

// Whether the event loop of the calling thread, the one `object` lives on, runs and so can
// reap a child later. Not after the loop returned: the application or the thread is ending.
bool eventLoopGoesOn(const QObject &object)
{
    QThread *thread = object.thread();
    return thread == QThread::currentThread() && thread->loopLevel() > 0
        && QCoreApplication::instance() && !QCoreApplication::closingDown();
}

// A child dropped while it still ran, killed already: the event loop reaps it when it ends,
// instead of a wait on the thread that dropped it.
class Reaper : public QObject
{
public:
    explicit Reaper(std::unique_ptr<QProcess> process)
        : m_process(std::move(process))
    {
        connect(m_process.get(), &QProcess::finished, this, &QObject::deleteLater);
        if (QCoreApplication *app = QCoreApplication::instance(); thread() == app->thread())
            setParent(app);
        else
            connect(thread(), &QThread::finished, this, &QObject::deleteLater);
    }

    ~Reaper() override
    {
        // The application or the thread ends first: the wait is short (the child has its
        // SIGKILL) and leaves no zombie behind.
        if (m_process->state() != QProcess::NotRunning)
            m_process->waitForFinished(kReapMs);
    }

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace

void ChildProcess::ignoreSigpipe()
{
    std::signal(SIGPIPE, SIG_IGN);
}

QString ChildProcess::findExecutable(const QString &program, const QProcessEnvironment &environment)
{
    const auto isExecutableFile = [](const QString &path) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable();
    };
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/')))
        return isExecutableFile(program) ? program : QString();
    const QStringList folders
        = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(program);
        if (isExecutableFile(candidate))
            return candidate;
    }
    return {};
}

void ChildProcess::prepare(QProcess &process, const Options &options, QString *resolved)
{
    ignoreSigpipe();
    QString program = findExecutable(options.program, options.environment);
    if (program.isEmpty())
        program = options.program;
    if (resolved)
        *resolved = program;
    process.setProgram(program);
    process.setArguments(options.arguments);
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
    process.setProcessEnvironment(options.environment);
    process.setProcessChannelMode(
        options.mergeStderr ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!options.keepStdinOpen)
        process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([] {
        // Own process group, so the whole tree can be signalled at once; and the
        // child must not inherit our ignored SIGPIPE.
        ::setsid();
        ::signal(SIGPIPE, SIG_DFL);
    });
}

ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
{
}

ChildProcess::~ChildProcess()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() == QProcess::NotRunning)
        return;
    if (m_retirement == Retirement::none && eventLoopGoesOn(*this)) {
        signalGroup(m_pid, SIGKILL);
        new Reaper(std::move(m_process));
        return;
    }
    // A retired child is freed early only when the application or its thread ends; so is
    // one dropped on a thread whose loop has returned or never ran. Nothing runs later to
    // finish the retirement or to reap the child, so both happen now, each step bounded.
    finishRetiringNow();
    if (m_process->state() != QProcess::NotRunning) {
        signalGroup(m_pid, SIGKILL);
        m_process->waitForFinished(kReapMs);
    }
}

bool ChildProcess::start(const Options &options)
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_error = QStringLiteral("process already running");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_lineBuffer.clear();
    m_scanFrom = 0;
    m_splitLines = options.splitStdoutLines;
    m_maxLineBytes = options.maxLineBytes;
    m_skippingLine = false;
    m_graceMs = options.terminateGraceMs;
    m_error.clear();
    m_writeError.clear();
    m_pid = 0;

    QString resolved;
    prepare(*m_process, options, &resolved);
    connect(m_process.get(), &QProcess::readyReadStandardOutput, this, &ChildProcess::readStdout);
    connect(m_process.get(), &QProcess::readyReadStandardError, this, &ChildProcess::readStderr);
    connect(m_process.get(), &QProcess::finished, this, &ChildProcess::onFinished);
    connect(m_process.get(), &QProcess::errorOccurred, this, &ChildProcess::onError);

    m_process->start(QIODevice::ReadWrite);
    if (!m_process->waitForStarted(10000)) {
        m_error = m_process->errorString();
        if (m_error.isEmpty())
            m_error = QStringLiteral("could not start ") + resolved;
        Q_EMIT startFailed(m_error);
        return false;
    }
    m_pid = m_process->processId();
    return true;
}

qint64 ChildProcess::processId() const
{
    return m_pid;
}

bool ChildProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool ChildProcess::write(const QByteArray &bytes)
{
    if (!isRunning()) {
        // Nobody reads the pipe any more: what the system says of such a write.
        if (m_writeError.isEmpty())
            m_writeError = QString::fromLocal8Bit(std::strerror(EPIPE));
        return false;
    }
    if (!m_writeError.isEmpty())
        return false;
    if (m_process->write(bytes) == bytes.size())
        return true;
    m_writeError = m_process->errorString();
    return false;
}

void ChildProcess::onError(QProcess::ProcessError error)
{
    // Queued bytes reach the pipe from the event loop; a child that closed its stdin makes
    // that write fail while the child itself may keep running for a long time.
    const int code = errno;
    if (error != QProcess::WriteError || !m_process || !m_writeError.isEmpty())
        return;
    // The system's own words for a closed pipe; Qt's text is the fallback.
    m_writeError
        = code == EPIPE ? QString::fromLocal8Bit(std::strerror(EPIPE)) : m_process->errorString();
    Q_EMIT writeFailed(m_writeError);
}

void ChildProcess::closeWriteChannel()
{
    if (m_process)
        m_process->closeWriteChannel();
}

void ChildProcess::stop(int graceMs)
{
    if (!m_process || m_pid <= 0)
        return;
    const int grace = graceMs >= 0 ? graceMs : m_graceMs;
    const qint64 pid = m_pid;
    signalGroup(pid, SIGTERM);
    // The group outlives its leader when a grandchild ignores SIGTERM, so the final
    // SIGKILL goes to the group even when the leader is already gone.
    QTimer::singleShot(grace, this, [pid] { signalGroup(pid, SIGKILL); });
}

void ChildProcess::retire(int graceMs)
{
    if (m_retirement != Retirement::none)
        return;
    // Qt closes the pipe once the queued bytes are in it, so the child reads all of them.
    closeWriteChannel();
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() == app->thread())
        setParent(app);
    else
        connect(thread(), &QThread::finished, this, &QObject::deleteLater);
    if (!isRunning()) {
        deleteLater();
        return;
    }
    m_retireGraceMs = graceMs >= 0 ? graceMs : m_graceMs;
    // Whatever it was told last (a cancel, an answer) is read before any signal: a child
    // with default SIGTERM handling would die with it unread. It reads until its stdin
    // ends and, as most do, ends by itself; one that does not is stopped after a moment.
    connect(this, &ChildProcess::finished, this, &ChildProcess::terminateRetired);
    connect(this, &ChildProcess::writeFailed, this, &ChildProcess::terminateRetired);
    m_retirement = Retirement::draining;
    m_retireDeadline = QDeadlineTimer(kDrainLimitMs);
    if (m_process->bytesToWrite() == 0) {
        inputDrained();
        return;
    }
    connect(m_process.get(), &QProcess::bytesWritten, this, [this] {
        if (m_process && m_process->bytesToWrite() == 0)
            inputDrained();
    });
    QTimer::singleShot(kDrainLimitMs, this, &ChildProcess::terminateRetired);
}

void ChildProcess::inputDrained()
{
    if (m_retirement != Retirement::draining)
        return;
    m_retirement = Retirement::reading;
    m_retireDeadline = QDeadlineTimer(kReadGraceMs);
    QTimer::singleShot(kReadGraceMs, this, &ChildProcess::terminateRetired);
}

void ChildProcess::terminateRetired()
{
    if (m_retirement == Retirement::none || m_retirement == Retirement::terminated)
        return;
    m_retirement = Retirement::terminated;
    const int grace = m_retireGraceMs;
    stop(grace);
    // After the timer of stop() that sends the group its SIGKILL.
    QTimer::singleShot(grace + 100, this, [this] {
        if (isRunning())
            connect(this, &ChildProcess::finished, this, &QObject::deleteLater);
        else
            deleteLater();
    });
}

// The owning thread or the application is ending while a retired child still has input to
// read: the rest of the sequence, blocking, so nothing it was told is lost on the way out.
// Only then (from the destructor): while a loop runs, the timers of retire() do the same
// without waiting. Each wait is bounded by the grace the retirement had left.
void ChildProcess::finishRetiringNow()
{
    if (m_retirement == Retirement::draining) {
        while (m_process->bytesToWrite() > 0 && !m_retireDeadline.hasExpired()
            && m_process->waitForBytesWritten(int(m_retireDeadline.remainingTime()))) { }
        m_retireDeadline = QDeadlineTimer(kReadGraceMs);
        m_retirement = Retirement::reading;
    }
    if (m_retirement == Retirement::reading) {
        if (!m_retireDeadline.hasExpired())
            m_process->waitForFinished(int(m_retireDeadline.remainingTime()));
        if (m_process->state() != QProcess::NotRunning) {
            signalGroup(m_pid, SIGTERM);
            m_process->waitForFinished(qMin(m_retireGraceMs, kReadGraceMs));
        }
    }
}

void ChildProcess::kill()
{
    signalGroup(m_pid, SIGKILL);
}

bool ChildProcess::waitForFinished(int msecs)
{
    if (!m_process)
        return true;
    if (m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(msecs);
}

void ChildProcess::readStdout()
{
    if (!m_process)
        return;
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    if (!m_splitLines) {
        Q_EMIT stdoutData(chunk);
        return;
    }
    if (m_maxLineBytes >= 0) {
        takeLimited(chunk);
        return;
    }
    takeLines(chunk);
}

// Lines under a limit: the part of a line past the limit is never kept, so a runtime that
// writes an endless line costs no more memory than the limit.
void ChildProcess::takeLimited(const QByteArray &chunk)
{
    const QPointer<ChildProcess> alive(this);
    qsizetype from = 0;
    while (from < chunk.size()) {
        const qsizetype end = chunk.indexOf('\n', from);
        if (m_skippingLine) {
            if (end < 0)
                return;
            m_skippingLine = false;
            from = end + 1;
            continue;
        }
        // The bytes of the first line of the rest that are not yet in the buffer; with no
        // line end in sight, the whole rest up to the limit decides.
        const qsizetype lineEnd = end < 0 ? chunk.size() : end;
        if (m_lineBuffer.size() + (lineEnd - from) > m_maxLineBytes) {
            m_lineBuffer.clear();
            m_scanFrom = 0;
            m_skippingLine = true;
            Q_EMIT lineTooLong(m_maxLineBytes);
            if (!alive || !m_process)
                return;
            continue;
        }
        // Every following line that fits goes in one piece: up to the last line end before
        // a line over the limit, or to the end of the chunk.
        qsizetype upTo = end < 0 ? chunk.size() : end + 1;
        while (end >= 0 && upTo < chunk.size()) {
            const qsizetype next = chunk.indexOf('\n', upTo);
            const qsizetype nextEnd = next < 0 ? chunk.size() : next;
            if (nextEnd - upTo > m_maxLineBytes)
                break;
            upTo = next < 0 ? chunk.size() : next + 1;
            if (next < 0)
                break;
        }
        takeLines(from == 0 && upTo == chunk.size() ? chunk : chunk.mid(from, upTo - from));
        if (!alive || !m_process)
            return;
        from = upTo;
    }
}

void ChildProcess::takeLines(const QByteArray &chunk)
{
    // Doubling through reserve() lets a long line grow in place (realloc) instead of
    // being copied to fresh memory at every read.
    const qsizetype needed = m_lineBuffer.size() + chunk.size();
    if (needed > m_lineBuffer.capacity())
        m_lineBuffer.reserve(qMax(needed, 2 * m_lineBuffer.capacity()));
    m_lineBuffer.append(chunk);
    // A receiver may destroy us from inside the signal.
    const QPointer<ChildProcess> alive(this);
    // Only the bytes that arrived since the last scan are searched for a line end, so a
    // long line arriving in many reads costs linear time overall.
    qsizetype lineStart = 0;
    qsizetype pos = m_scanFrom;
    while (pos < m_lineBuffer.size()) {
        const char *data = m_lineBuffer.constData();
        const qsizetype size = m_lineBuffer.size();
        const void *hit = std::memchr(data + pos, '\n', size_t(size - pos));
        if (!hit)
            break;
        const qsizetype end = static_cast<const char *>(hit) - data;
        QByteArray line;
        if (lineStart == 0 && end >= size - end) {
            // A line that fills most of the buffer (a long line that came in many reads)
            // is handed over instead of copied; the little that follows it moves instead.
            QByteArray rest(data + end + 1, size - end - 1);
            line = std::exchange(m_lineBuffer, std::move(rest));
            line.truncate(end);
            pos = 0;
        } else {
            line = QByteArray(data + lineStart, end - lineStart);
            lineStart = end + 1;
            pos = lineStart;
        }
        Q_EMIT stdoutLine(line);
        if (!alive || !m_process)
            return;
    }
    if (lineStart > 0)
        m_lineBuffer.remove(0, lineStart);
    m_scanFrom = m_lineBuffer.size();
}

void ChildProcess::readStderr()
{
    if (!m_process)
        return;
    const QByteArray chunk = m_process->readAllStandardError();
    if (!chunk.isEmpty())
        Q_EMIT stderrData(chunk);
}

void ChildProcess::onFinished(int exitCode, QProcess::ExitStatus status)
{
    const QPointer<ChildProcess> alive(this);
    readStdout();
    if (!alive)
        return;
    readStderr();
    if (!alive)
        return;
    if (m_splitLines && !m_lineBuffer.isEmpty()) {
        const QByteArray rest = std::exchange(m_lineBuffer, {});
        m_scanFrom = 0;
        Q_EMIT stdoutLine(rest);
        if (!alive)
            return;
    }
    Q_EMIT finished(exitCode, status == QProcess::CrashExit);
}

ChildProcess::RunResult ChildProcess::run(
    const Options &options, int timeoutMs, const QByteArray &input, qint64 maxOutputBytes)
{
    RunResult result;
    QProcess process;
    Options effective = options;
    effective.keepStdinOpen = !input.isEmpty();
    prepare(process, effective, nullptr);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(10000)) {
        result.errorString = process.errorString();
        return result;
    }
    result.started = true;
    const qint64 pid = process.processId();
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }

    const auto drain = [&] {
        const auto take = [&](QByteArray &into, const QByteArray &chunk) {
            if (maxOutputBytes < 0) {
                into.append(chunk);
                return;
            }
            const qint64 room = maxOutputBytes - into.size();
            if (room >= chunk.size()) {
                into.append(chunk);
            } else {
                if (room > 0)
                    into.append(chunk.left(room));
                result.outputTruncated = true;
            }
        };
        take(result.standardOutput, process.readAllStandardOutput());
        if (!effective.mergeStderr)
            take(result.standardError, process.readAllStandardError());
    };

    // Blocking by design: run() is for worker threads (the runtime locators, the safety
    // workers, the session import), never for a thread with an event loop to keep turning.
    QElapsedTimer timer;
    timer.start();
    while (true) {
        drain();
        if (process.state() == QProcess::NotRunning)
            break;
        const qint64 remaining = timeoutMs < 0 ? 100 : timeoutMs - timer.elapsed();
        if (remaining <= 0) {
            result.timedOut = true;
            signalGroup(pid, SIGKILL);
            process.waitForFinished(5000);
            drain();
            break;
        }
        process.waitForFinished(int(qMin<qint64>(remaining, 100)));
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    if (result.timedOut)
        result.errorString = QStringLiteral("timed out");
    return result;
}

} // namespace kestrove::platform
