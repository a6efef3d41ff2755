#include "agents/ManagedTerminal.h"

#include "platform/ChildProcess.h"

#include <QJsonValue>
#include <QTimer>

namespace kestrove::agents {

namespace {

constexpr int kTerminateGraceMs = 2000;

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF are not well-formed).
int sequenceLength(const unsigned char *s, qsizetype i, qsizetype size)
{
    const unsigned char b0 = s[i];
    if (b0 < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > size)
        return 0;
    if (s[i + 1] < low || s[i + 1] > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (s[i + k] < 0x80 || s[i + k] > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

qsizetype invalidUtf8PrefixLength(const QByteArray &bytes)
{
    // UTF-8 resynchronises at every lead byte, so a start at or before an invalid
    // sequence that decodes up to it fails there as well: the first valid start lies just
    // past the last invalid sequence met while decoding from the current start.
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < size) {
        const int length = sequenceLength(s, i, size);
        if (length == 0) {
            start = i + 1;
            i = start;
        } else {
            i += length;
        }
    }
    return start;
}

ManagedTerminal::ManagedTerminal(qint64 outputByteLimit, QObject *parent)
    : QObject(parent)
    , m_limit(qMax<qint64>(0, outputByteLimit))
{
}

ManagedTerminal::~ManagedTerminal() = default;

std::optional<ACPClientError> ManagedTerminal::start(const QString &command, const QString &program,
    const QStringList &arguments, const QString &workingDirectory,
    const QProcessEnvironment &environment)
{
    m_process = new platform::ChildProcess(this);
    connect(m_process, &platform::ChildProcess::stdoutData, this, &ManagedTerminal::append);
    connect(m_process, &platform::ChildProcess::stderrData, this, &ManagedTerminal::append);
    connect(m_process, &platform::ChildProcess::finished, this,
        [this](int exitCode, bool) { onFinished(exitCode); });

    platform::ChildProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.workingDirectory = workingDirectory;
    options.environment = environment;
    if (!m_process->start(options)) {
        const QString reason = m_process->errorString();
        m_process->disconnect(this);
        return ACPClientError::processFailed(
            QStringLiteral("Could not run ") + command + QStringLiteral(": ") + reason);
    }
    return std::nullopt;
}

void ManagedTerminal::append(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    m_output.append(chunk);
    if (m_output.size() <= m_limit)
        return;
    m_truncated = true;
    if (m_limit == 0) {
        m_output.clear();
        return;
    }
    m_output.remove(0, m_output.size() - m_limit);
    // The newest bytes survive; a character cut at the front loses its remaining bytes.
    const qsizetype drop = invalidUtf8PrefixLength(m_output);
    if (drop > 0)
        m_output.remove(0, drop);
}

QJsonObject ManagedTerminal::snapshot() const
{
    QJsonValue exitStatus = QJsonValue::Null;
    if (m_exitCode) {
        exitStatus = QJsonObject { { QStringLiteral("exitCode"), *m_exitCode },
            { QStringLiteral("signal"), QJsonValue::Null } };
    }
    return QJsonObject { { QStringLiteral("output"), QString::fromUtf8(m_output) },
        { QStringLiteral("truncated"), m_truncated },
        { QStringLiteral("exitStatus"), exitStatus } };
}

void ManagedTerminal::waitForExit(std::function<void(const QJsonObject &)> completion)
{
    if (!isRunning()) {
        QJsonValue code = QJsonValue::Null;
        if (m_exitCode && !m_released)
            code = *m_exitCode;
        completion(QJsonObject {
            { QStringLiteral("exitCode"), code }, { QStringLiteral("signal"), QJsonValue::Null } });
        return;
    }
    m_waiters.append(std::move(completion));
}

bool ManagedTerminal::isRunning() const
{
    return m_process && m_process->isRunning() && !m_exitCode;
}

void ManagedTerminal::kill()
{
    if (isRunning())
        m_process->stop(kTerminateGraceMs);
}

void ManagedTerminal::release()
{
    if (m_released)
        return;
    m_released = true;
    if (!m_process || m_process->processId() <= 0) {
        deleteLater();
        return;
    }
    disconnect(m_process, &platform::ChildProcess::stdoutData, this, &ManagedTerminal::append);
    disconnect(m_process, &platform::ChildProcess::stderrData, this, &ManagedTerminal::append);
    // The whole group goes, also what the command left running in the background; the
    // object stays until the grace-period SIGKILL has been sent.
    m_process->stop(kTerminateGraceMs);
    QTimer::singleShot(kTerminateGraceMs + 500, this, &QObject::deleteLater);
}

void ManagedTerminal::onFinished(int exitCode)
{
    m_exitCode = exitCode;
    const QJsonValue code = m_released ? QJsonValue(QJsonValue::Null) : QJsonValue(exitCode);
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto &waiter : waiters)
        waiter(QJsonObject {
            { QStringLiteral("exitCode"), code }, { QStringLiteral("signal"), QJsonValue::Null } });
}

} // namespace kestrove::agents
