#pragma once

#include "remote/relay/RelayScheduler.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <optional>

namespace kestrove::testing {

// Timers that fire only when the test says so.
class FakeRelayScheduler final : public remote::RelayScheduler
{
public:
    void schedule(qint64 delayMs, std::function<void()> fn) override
    {
        QMutexLocker lock(&m_mutex);
        m_pending.append({ delayMs, std::move(fn) });
    }
    bool has(qint64 delayMs)
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &p : m_pending)
            if (p.first == delayMs)
                return true;
        return false;
    }
    // Fires the oldest pending timer of that delay.
    bool fire(qint64 delayMs)
    {
        std::function<void()> fn;
        {
            QMutexLocker lock(&m_mutex);
            for (qsizetype i = 0; i < m_pending.size(); ++i) {
                if (m_pending[i].first == delayMs) {
                    fn = std::move(m_pending[i].second);
                    m_pending.removeAt(i);
                    break;
                }
            }
        }
        if (!fn)
            return false;
        fn();
        return true;
    }

private:
    QMutex m_mutex;
    QList<std::pair<qint64, std::function<void()>>> m_pending;
};

// The real kestrove-relay as a child process on a loopback port.
class RelayProcess
{
public:
    ~RelayProcess() { kill(); }
    bool start(quint16 port = 0);
    // Arguments added after "--listen" (e.g. the TLS certificate and key for wss).
    void setExtraArguments(const QStringList &arguments) { m_extraArguments = arguments; }
    void kill();
    QUrl url() const { return m_url; }
    quint16 port() const { return quint16(m_url.port()); }
    qint64 processId() const { return m_process.processId(); }
    // Everything the relay wrote to stdout and stderr so far.
    QByteArray output();

private:
    QProcess m_process;
    QStringList m_extraArguments;
    QUrl m_url;
    QByteArray m_output;
};

inline QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The hellos a host (with the pairing link it offers, if any) and a client of one pair send.
inline QJsonObject pairHostHello(const QString &pairID, const QString &link = {})
{
    QJsonObject hello { { "version", 1 }, { "role", "host" }, { "pairID", pairID } };
    if (!link.isEmpty())
        hello.insert("pairingLink", link);
    return hello;
}

inline QJsonObject pairClientHello(const QString &pairID)
{
    return { { "version", 1 }, { "role", "client" }, { "pairID", pairID } };
}

// A WebSocket peer of the relay that sends its hello once connected and keeps what it gets.
struct RelayPeer
{
    explicit RelayPeer(const QUrl &url, const QJsonObject &hello)
    {
        QObject::connect(&socket, &QWebSocket::sslErrors, &socket,
            [this](const QList<QSslError> &) { socket.ignoreSslErrors(); });
        QObject::connect(&socket, &QWebSocket::connected, &socket,
            [this, hello] { socket.sendTextMessage(compact(hello)); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
            [this](const QString &t) { texts.append(parseObject(t)); });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &socket,
            [this](const QByteArray &m) { binaries.append(m); });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.open(url);
    }
    bool got(const QString &type) const
    {
        return std::any_of(texts.begin(), texts.end(),
            [&](const QJsonObject &t) { return t.value("type").toString() == type; });
    }
    QWebSocket socket;
    QList<QJsonObject> texts;
    QList<QByteArray> binaries;
    bool closed = false;
};

} // namespace kestrove::testing
