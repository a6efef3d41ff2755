#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {
class Clock;
}

namespace kestrove::providers {

// Why a provider's session listing failed; its description becomes the provider's
// "failed" report.
struct ExternalSessionCatalogError
{
    enum class Kind { commandFailed, protocolFailure, timedOut, other };

    Kind kind = Kind::other;
    QString text;

    static ExternalSessionCatalogError commandFailed(const QString &output)
    {
        return { Kind::commandFailed, output };
    }
    static ExternalSessionCatalogError protocolFailure(const QString &message)
    {
        return { Kind::protocolFailure, message };
    }
    static ExternalSessionCatalogError timedOut() { return { Kind::timedOut, {} }; }
    // Any other failure (a start or write error), shown as it is.
    static ExternalSessionCatalogError other(const QString &message)
    {
        return { Kind::other, message };
    }

    QString description() const;
    bool operator==(const ExternalSessionCatalogError &) const = default;
};

// A small blocking JSON-RPC 2.0 client over a child's stdin/stdout, one JSON object per
// line, used only to ask a runtime for its session list. It answers nothing and ignores
// every notification and server request. Requests come from one worker thread; the
// child's output is read on a thread of the probe's own.
class JSONLineRPCProbe
{
public:
    static constexpr int kRequestTimeoutMs = 10000;
    // Writes one line to the peer; false (with the reason) when it cannot.
    using Writer = std::function<bool(const QByteArray &bytes, QString *error)>;

    // A probe talking through `writer`; answers arrive through consume(). For tests.
    explicit JSONLineRPCProbe(Writer writer, int requestTimeoutMs = kRequestTimeoutMs);
    ~JSONLineRPCProbe();
    JSONLineRPCProbe(const JSONLineRPCProbe &) = delete;
    JSONLineRPCProbe &operator=(const JSONLineRPCProbe &) = delete;

    // Starts the child with stdin open and stderr discarded; null (with the platform's
    // error) when it cannot be started.
    static std::unique_ptr<JSONLineRPCProbe> start(const QString &executable,
        const QStringList &arguments, const QString &currentDirectory,
        const QProcessEnvironment &environment, QString *error,
        int requestTimeoutMs = kRequestTimeoutMs);

    // Sends one request and waits for its answer, at most the request time-out.
    std::optional<QJsonObject> request(
        const QString &method, const QJsonObject &params, ExternalSessionCatalogError *error);
    // Writes one object as one line (notifications).
    bool write(const QJsonObject &object, QString *error);
    // Takes a chunk of the child's output; only the new bytes are searched for line ends.
    void consume(const QByteArray &chunk);
    // Stops reading, closes the pipes and stops the child's process group. Idempotent.
    void close();

    qint64 bufferedBytes() const;

    // Request deadlines read this clock instead of the monotonic timer (tests move it).
    void setClock(std::shared_ptr<platform::Clock> clock) { m_clock = std::move(clock); }

private:
    struct Answer
    {
        std::optional<QJsonObject> result;
        ExternalSessionCatalogError error;
    };
    class Host;

    void take(const QByteArray &line);

    bool waitForAnswer(qint64 id);

    Writer m_writer;
    int m_timeoutMs;
    std::shared_ptr<platform::Clock> m_clock;
    std::unique_ptr<Host> m_host;

    mutable QMutex m_bufferMutex;
    QByteArray m_buffer;
    qsizetype m_scanFrom = 0;

    QMutex m_mutex;
    QWaitCondition m_answered;
    qint64 m_nextRequestID = 1;
    QHash<qint64, Answer> m_responses;
    QSet<qint64> m_waiters;
};

} // namespace kestrove::providers
