/*
 * Decides which relay address, if any, the application uses. A value from the environment replaces
 * the built-in one, and both must pass the same check; a refused environment value gives no relay
 * at all, not the built-in one.
 */
#include "remote/relay/RemoteRelayEndpoint.h"

#include <QHostAddress>
#include <QLoggingCategory>

namespace kestrove::remote {

namespace {
Q_LOGGING_CATEGORY(lcRelayEndpoint, "kestrove.remote.relay")

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

std::optional<QUrl> acceptedRelayURL(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"wss" || (scheme == u"ws" && isLoopbackHost(url.host())))
        return url;
    return std::nullopt;
}

std::optional<QUrl> defaultRelayURL()
{
    const QByteArray fromEnvironment = qgetenv("KESTROVE_RELAY_URL");
    // A variable that is set but empty counts as not set.
    const QString text = fromEnvironment.isEmpty() ? QStringLiteral(KESTROVE_RELAY_URL)
                                                   : QString::fromUtf8(fromEnvironment);
    auto url = acceptedRelayURL(text);
    if (!url)
        qCWarning(lcRelayEndpoint).noquote()
            << "Refusing relay URL" << text
            << "(only wss, or ws to a loopback host); the internet relay stays off";
    return url;
}

} // namespace kestrove::remote
