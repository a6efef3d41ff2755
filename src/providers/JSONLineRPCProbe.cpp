/*
 * Runs a JSON-RPC exchange over a child process's pipes for a caller that blocks. request()
 * registers a waiter, writes one line and sleeps on m_answered; the child's output reaches
 * consume() on the host thread, which cuts it into lines, and take() stores the answer and wakes
 * the caller. m_mutex guards the waiters and answers, m_bufferMutex guards the partial line, and
 * neither is held while a line is written to the child. close() ends the child and its thread and
 * drops the writer, after which write() fails.
 */
#include "providers/JSONLineRPCProbe.h"

#include "platform/ChildProcess.h"
#include "platform/Clock.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaObject>
#include <QThread>

namespace kestrove::providers {

QString ExternalSessionCatalogError::description() const
{
    switch (kind) {
    case Kind::timedOut:
        return QStringLiteral("The provider did not answer the session-list request in time.");
    case Kind::commandFailed:
    case Kind::protocolFailure: {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? QStringLiteral("The provider could not list sessions.")
                                 : trimmed;
    }
    case Kind::other:
        break;
    }
    return text;
}

// The child and the thread its output is read on. ChildProcess delivers its signals on
// the thread it lives on, and the probe's caller is blocked while it waits, so the child
// lives on a thread of its own.
class JSONLineRPCProbe::Host
{
public:
    ~Host() { close(); }

    bool start(
        JSONLineRPCProbe *probe, const platform::ChildProcess::Options &options, QString *error)
    {
        // The anchor must be on the new thread before the child is created with it as parent,
        // because a QObject and its children share one thread.
        m_anchor.moveToThread(&m_thread);
        m_thread.start();
        bool started = false;
        // The call returns only after the lambda has run, which is why it may capture the caller's
        // locals by reference.
        QMetaObject::invokeMethod(
            &m_anchor,
            [&] {
                m_child = new platform::ChildProcess(&m_anchor);
                QObject::connect(m_child, &platform::ChildProcess::stdoutData, &m_anchor,
                    [probe](const QByteArray &bytes) { probe->consume(bytes); });
                started = m_child->start(options);
                if (!started && error)
                    *error = m_child->errorString();
            },
            Qt::BlockingQueuedConnection);
        return started;
    }

    bool write(const QByteArray &bytes, QString *error)
    {
        bool written = false;
        QMetaObject::invokeMethod(
            &m_anchor,
            [&] {
                written = m_child && m_child->write(bytes);
                if (!written && error)
                    *error = m_child ? m_child->writeError() : QString();
            },
            Qt::BlockingQueuedConnection);
        return written;
    }

    // Called by the session scan on its worker thread (never the main thread): it waits
    // at most three seconds for the probed runtime to end, then the probe thread stops.
    void close()
    {
        // Makes a second close() harmless: a blocking call to a thread with no event loop would
        // never return.
        if (!m_thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                if (!m_child)
                    return;
                // Cut first, so no output reaches the probe while the child is being taken down.
                QObject::disconnect(m_child, nullptr, &m_anchor, nullptr);
                m_child->closeWriteChannel();
                if (m_child->isRunning()) {
                    m_child->stop();
                    // 2000 ms after the stop request plus 1000 ms after the kill make up the three
                    // seconds.
                    if (!m_child->waitForFinished(2000)) {
                        m_child->kill();
                        m_child->waitForFinished(1000);
                    }
                }
                // Deleted here because the child must be destroyed on the thread it lives on,
                // before that thread's event loop ends.
                delete m_child;
                m_child = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_anchor;
    platform::ChildProcess *m_child = nullptr;
};

JSONLineRPCProbe::JSONLineRPCProbe(Writer writer, int requestTimeoutMs)
    : m_writer(std::move(writer))
    , m_timeoutMs(requestTimeoutMs)
{
}

JSONLineRPCProbe::~JSONLineRPCProbe()
{
    close();
}

std::unique_ptr<JSONLineRPCProbe> JSONLineRPCProbe::start(const QString &executable,
    const QStringList &arguments, const QString &currentDirectory,
    const QProcessEnvironment &environment, QString *error, int requestTimeoutMs)
{
    auto probe = std::make_unique<JSONLineRPCProbe>(Writer {}, requestTimeoutMs);
    probe->m_host = std::make_unique<Host>();
    Host *host = probe->m_host.get();
    // The writer holds a plain pointer to the host, which the probe owns; the probe is on the
    // heap, so its address stays the same when the unique_ptr is handed on.
    probe->m_writer
        = [host](const QByteArray &bytes, QString *why) { return host->write(bytes, why); };

    platform::ChildProcess::Options options;
    options.program = executable;
    options.arguments = arguments;
    options.workingDirectory = currentDirectory;
    options.environment = environment;
    options.keepStdinOpen = true;
    if (!host->start(probe.get(), options, error)) {
        probe->close();
        return nullptr;
    }
    return probe;
}

std::optional<QJsonObject> JSONLineRPCProbe::request(
    const QString &method, const QJsonObject &params, ExternalSessionCatalogError *error)
{
    qint64 id = 0;
    {
        QMutexLocker lock(&m_mutex);
        id = m_nextRequestID++;
        // Registered before the request goes out, so no answer can come before its waiter.
        m_waiters.insert(id);
    }
    const QJsonObject message { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
        { QStringLiteral("id"), id }, { QStringLiteral("method"), method },
        { QStringLiteral("params"), params } };
    QString writeError;
    // Sent without m_mutex: the host's write waits for the host thread, and that thread may itself
    // be waiting for m_mutex in take(), so holding it here could block both for good.
    if (!write(message, &writeError)) {
        QMutexLocker lock(&m_mutex);
        m_waiters.remove(id);
        if (error)
            *error = ExternalSessionCatalogError::other(writeError);
        return std::nullopt;
    }

    QMutexLocker lock(&m_mutex);
    if (!waitForAnswer(id)) {
        // An answer that comes later cannot be taken for another request's, because ids are never
        // reused.
        m_waiters.remove(id);
        if (error)
            *error = ExternalSessionCatalogError::timedOut();
        return std::nullopt;
    }
    m_waiters.remove(id);
    const auto found = m_responses.find(id);
    if (found == m_responses.end()) {
        if (error)
            *error = ExternalSessionCatalogError::protocolFailure(
                QStringLiteral("Missing provider response."));
        return std::nullopt;
    }
    const Answer answer = found.value();
    m_responses.erase(found);
    if (!answer.result && error)
        *error = answer.error;
    return answer.result;
}

// Called with m_mutex held; false when the request time-out passed first.
bool JSONLineRPCProbe::waitForAnswer(qint64 id)
{
    const auto answered = [&] { return !m_waiters.contains(id) || m_responses.contains(id); };
    if (!m_clock) {
        // One deadline covers the whole wait, so wake-ups without this answer do not extend it.
        const QDeadlineTimer deadline(m_timeoutMs);
        while (!answered()) {
            if (!m_answered.wait(&m_mutex, deadline))
                return answered();
        }
        return true;
    }
    // A clock that is moved by hand wakes nobody: look at it now and then.
    const QDateTime deadline = m_clock->now().addMSecs(m_timeoutMs);
    while (!answered()) {
        if (m_clock->now() >= deadline)
            return false;
        m_answered.wait(&m_mutex, QDeadlineTimer(20));
    }
    return true;
}

bool JSONLineRPCProbe::write(const QJsonObject &object, QString *error)
{
    if (!m_writer) {
        if (error)
            *error = QStringLiteral("The provider's session server is closed.");
        return false;
    }
    // Compact JSON contains no raw line break, since those inside strings are escaped, so the
    // appended one is the only one and ends the message.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    bytes.append('\n');
    return m_writer(bytes, error);
}

void JSONLineRPCProbe::consume(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    QList<QByteArray> lines;
    {
        QMutexLocker lock(&m_bufferMutex);
        m_buffer.append(chunk);
        qsizetype lineStart = 0;
        // Example: with "ab" buffered and searched, m_scanFrom is 2. The chunk "c\nd" makes
        // "abc\nd"; the break is found at 3, "abc" becomes a line, four bytes are removed and
        // m_scanFrom becomes 1 for the remaining "d".
        qsizetype from = m_scanFrom;
        for (;;) {
            const qsizetype end = m_buffer.indexOf('\n', from);
            if (end < 0)
                break;
            lines.append(m_buffer.mid(lineStart, end - lineStart));
            lineStart = end + 1;
            from = lineStart;
        }
        if (lineStart > 0)
            m_buffer.remove(0, lineStart);
        // Everything still buffered has been searched: the next chunk's search starts after it.
        m_scanFrom = m_buffer.size();
    }
    // Handled after m_bufferMutex is released, so the two locks are never held together.
    for (const QByteArray &line : lines)
        take(line);
}

void JSONLineRPCProbe::take(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    if (object.contains(QStringLiteral("method")))
        return;
    const QJsonValue idValue = object.value(QStringLiteral("id"));
    if (!idValue.isDouble())
        return;
    const auto id = qint64(idValue.toDouble());

    Answer answer;
    const QJsonValue errorValue = object.value(QStringLiteral("error"));
    if (errorValue.isObject()) {
        const QJsonValue message = errorValue.toObject().value(QStringLiteral("message"));
        answer.error = ExternalSessionCatalogError::protocolFailure(message.isString()
                ? message.toString()
                : QStringLiteral("The provider rejected session discovery."));
    } else {
        // A missing result, or one that is not an object, becomes an empty object and still counts
        // as success.
        answer.result = object.value(QStringLiteral("result")).toObject();
    }
    QMutexLocker lock(&m_mutex);
    m_responses.insert(id, answer);
    if (m_waiters.remove(id))
        m_answered.wakeAll();
}

void JSONLineRPCProbe::close()
{
    // The host goes first: once its thread has ended, consume() can no longer be called from it.
    if (m_host)
        m_host->close();
    m_writer = {};
}

qint64 JSONLineRPCProbe::bufferedBytes() const
{
    QMutexLocker lock(&m_bufferMutex);
    return m_buffer.size();
}

} // namespace kestrove::providers
