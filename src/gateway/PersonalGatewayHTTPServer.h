#pragma once

#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayHTTP.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::gateway {

class PersonalGatewayServerWorker;

// The gateway's HTTP/1.1 listener on Boost.Beast: one request per connection, answered
// whole, then the connection closes. The listener and every connection live on one thread
// the server owns, which reads and parses every request; the owner answers requests on its
// own thread through the completion it is given.
class PersonalGatewayHTTPServer : public QObject
{
    Q_OBJECT
public:
    // The most a request may hold, head and body together; one more byte is answered 413.
    static constexpr qint64 kMaximumBufferedRequest = 1048576 + 16384;
    // The largest body; a larger Content-Length is answered 400.
    static constexpr qint64 kMaximumContentLength = 1048576;
    // The request line, and each header line, at most; longer ones are answered 400.
    static constexpr qint64 kMaximumLineLength = 8192;

    struct Settings
    {
        // A head not complete this long after accepting, or a body this long after its
        // head, is answered "incomplete_request" so no silent or trickling client keeps
        // a connection and its buffer for ever.
        int headTimeoutMs = 10000;
        int bodyTimeoutMs = 30000;
        // At this many open connections a newcomer takes the place of the connection whose
        // head has gone longest without a new byte; when every connection has sent its whole
        // head, new ones wait in the kernel's backlog.
        int maxConnections = 64;
        // Heads still arriving from one address; past it, that address's stalest one goes,
        // so one address cannot hold the places that others need.
        int maxIncompleteHeadsPerAddress = 8;
        // A connection that has not sent its first byte is this long safe from being given
        // up and is not counted above: clients that open many connections at once (a
        // proxy, a tool's parallel requests) are accepted before their first bytes arrive.
        int newHeadGraceMs = 1000;
        // After an answer the write side is shut and input discarded this long at most,
        // so a peer still sending does not reset the connection and lose the answer.
        int lingerMs = 1000;
    };

    using Completion = std::function<void(PersonalGatewayHTTPResponse)>;
    using RequestHandler = std::function<void(PersonalGatewayHTTPRequest, Completion)>;

    explicit PersonalGatewayHTTPServer(Settings settings, QObject *parent = nullptr);
    explicit PersonalGatewayHTTPServer(QObject *parent = nullptr)
        : PersonalGatewayHTTPServer(Settings {}, parent)
    {
    }
    ~PersonalGatewayHTTPServer() override;

    // Called on the owner's thread with each state report of the current listener.
    std::function<void(PersonalGatewayServerState)> onStateChange;
    // Called on the server thread; the owner answers by calling the completion once, from
    // any thread. Set before the first start.
    RequestHandler onRequest;

    // Replaces any current listener. Returns the platform's error text when the listener
    // cannot be made (the port is taken, for instance); then nothing is reported.
    std::optional<QString> start(PersonalGatewayListenMode mode, quint16 port);
    // Closes the listener; connections already accepted finish their request.
    void stop();
    bool isListening() const { return m_listening; }
    // The bound port (the system's choice when started with port 0); 0 while stopped.
    quint16 listeningPort() const { return m_port; }

private:
    void report(quint64 generation, PersonalGatewayServerState state);

    Settings m_settings;
    std::unique_ptr<PersonalGatewayServerWorker> m_worker;
    quint64 m_generation = 0;
    bool m_listening = false;
    quint16 m_port = 0;
};

} // namespace kestrove::gateway
