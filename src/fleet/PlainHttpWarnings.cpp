/*
 * Judges by the URL alone whether a jobs key would cross the network readable, and words one
 * warning per pair of host id and address; m_seen keeps the pairs already reported.
 */
#include "fleet/PlainHttpWarnings.h"

#include <QHostAddress>

namespace kestrove::fleet {

bool PlainHttpWarnings::sendsInTheClear(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("http"))
        return false;
    const QString host = url.host();
    const QHostAddress address(host);
    // No name lookup happens: a host that is no IP literal counts as remote unless it is
    // localhost.
    if (address.isNull())
        return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0;
    return !address.isLoopback();
}

std::optional<QString> PlainHttpWarnings::note(const QUuid &hostID, const QUrl &url)
{
    if (!sendsInTheClear(url))
        return std::nullopt;
    // A missing port becomes 80, so both spellings share one entry.
    const QString where
        = url.host(QUrl::FullyEncoded) + QLatin1Char(':') + QString::number(url.port(80));
    const QString id = hostID.toString(QUuid::WithoutBraces);
    if (m_seen.contains(id + QLatin1Char(' ') + where))
        return std::nullopt;
    m_seen.insert(id + QLatin1Char(' ') + where);
    return QStringLiteral(
        "fleet host %1 is reached over plain HTTP at %2; its jobs key travels unencrypted")
        .arg(id, where);
}

} // namespace kestrove::fleet
