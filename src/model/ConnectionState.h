#pragma once

#include <QString>

namespace kestrove::model {

// The state of one thread's agent runtime; only a failed state carries a message.
class ConnectionState
{
public:
    enum class Kind { idle, connecting, ready, working, failed };

    ConnectionState() = default;
    static ConnectionState idle() { return ConnectionState(Kind::idle, {}); }
    static ConnectionState connecting() { return ConnectionState(Kind::connecting, {}); }
    static ConnectionState ready() { return ConnectionState(Kind::ready, {}); }
    static ConnectionState working() { return ConnectionState(Kind::working, {}); }
    static ConnectionState failed(const QString &message)
    {
        return ConnectionState(Kind::failed, message);
    }

    Kind kind() const { return m_kind; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The failure message; empty for every other state.
    QString message() const { return m_message; }

    bool operator==(const ConnectionState &) const = default;

private:
    ConnectionState(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind = Kind::idle;
    QString m_message;
};

} // namespace kestrove::model
