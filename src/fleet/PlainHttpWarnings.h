#pragma once

#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kestrove::fleet {

// Jobs servers may speak only plain HTTP on a LAN, so such addresses are used, but a key
// sent there travels unencrypted: the user hears of it once per host and address, in the
// log. The warning names the host id and the address (host and port), never the key or
// the query.
class PlainHttpWarnings
{
public:
    // True for an "http" address whose host is not this computer's loopback.
    static bool sendsInTheClear(const QUrl &url);
    // The warning to log for this host and address, the first time only.
    std::optional<QString> note(const QUuid &hostID, const QUrl &url);

private:
    QSet<QString> m_seen;
};

} // namespace kestrove::fleet
