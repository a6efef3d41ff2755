/*
 * Turns the text of a pairing link into a checked set of connection values and keeps that link
 * between launches. Parsing runs one check after another, and each failure leaves through the same
 * helper, so a caller gets either a complete pairing or none. The store keeps the link as text,
 * not the parsed values, and parses it again on each load and save. Loading asks the Secret
 * Service before the file and moves a link found in the file over when the service accepts it.
 * Both copies use the same UTF-8 text.
 */
#include "remote/MacRemotePairing.h"

#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopWords.h"
#include "platform/SecretStore.h"
#include "remote/wire/RemotePairID.h"
#include "remote/wire/RemoteSecretKeychain.h"

#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QStringConverter>

#include <sys/stat.h>

namespace kestrove::remote {

QString errorDescription(MacRemotePairingError error)
{
    // There is no default case, so a compiler can warn when a new error has no text; the return
    // after the switch covers a value outside the enum.
    switch (error) {
    case MacRemotePairingError::invalidLink:
        return QStringLiteral("This is not a kestrove pairing link.");
    case MacRemotePairingError::missingHost:
        return platform::DesktopWords::say(
            QStringLiteral("The pairing link is missing the host Mac address."));
    case MacRemotePairingError::invalidHost:
        return platform::DesktopWords::say(
            QStringLiteral("The pairing link contains an invalid host Mac address."));
    case MacRemotePairingError::invalidPort:
        return QStringLiteral("The pairing link contains an invalid port.");
    case MacRemotePairingError::invalidKey:
        return QStringLiteral("The pairing link contains an invalid access key.");
    case MacRemotePairingError::invalidPairID:
        return QStringLiteral("The pairing link contains an invalid relay ID.");
    case MacRemotePairingError::invalidRelay:
        return QStringLiteral("The automatic relay must use HTTPS.");
    }
    return {};
}

namespace {

std::optional<MacRemotePairing> refuse(MacRemotePairingError why, MacRemotePairingError *error)
{
    // Callers that need only a yes or no pass null. On success nothing is written to `error`, so
    // its value means something only when no pairing came back.
    if (error)
        *error = why;
    return std::nullopt;
}

// Query items with a value, percent-decoded (a plus sign stays a plus sign). Items without
// "=" carry no value and are skipped. False when a name comes twice.
bool queryItems(const QString &query, QHash<QString, QString> *items)
{
    // The split comes before decoding, so an encoded "&" or "=" stays part of its value. An empty
    // query yields one empty item, which has no "=" and is skipped.
    for (const QString &item : query.split(QLatin1Char('&'))) {
        // The first "=" ends the name: "a=b=c" gives the name "a" and the value "b=c".
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
        const QString value = QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
        // Names are compared after decoding, so "ho%73t=a&host=b" counts as naming "host" twice.
        if (items->contains(name))
            return false;
        items->insert(name, value);
    }
    return true;
}

std::optional<quint16> portValue(const QString &text)
{
    // A missing port arrives here as an empty text and fails the pattern. Ten digits at most also
    // keep the number well inside 64 bits, so the range check below sees the true value: "+8080"
    // gives 8080, while "0" and "65536" are refused.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]{1,10}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const qulonglong value
        = QStringView(text).mid(text.startsWith(QLatin1Char('+')) ? 1 : 0).toULongLong();
    if (value == 0 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

std::optional<QByteArray> keyValue(QString text)
{
    // Takes the URL-safe and the standard Base64 alphabet, with or without padding. A 32-byte key
    // is 43 characters unpadded, so one "=" brings it to 44.
    text.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (text.size() % 4 != 0)
        text.append(QLatin1Char('='));
    // Checked before toLatin1(), whose result is not defined for characters outside Latin-1.
    for (const QChar c : std::as_const(text)) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    // Without the abort option Qt skips characters it does not know, and a damaged key could
    // decode to different bytes instead of failing.
    const auto decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return decoded.decoded;
}

// A host name (letters, digits and hyphens in dot-separated labels, as DNS and mDNS
// names are) or an IPv4 or IPv6 address: anything else would only reach the resolver or
// the window as text from a stranger.
bool validHost(const QString &host)
{
    if (host.size() > 253)
        return false;
    QString address = host;
    // The brackets come off for the address test only: "[::1]" is tested as "::1", but the pairing
    // keeps the host as written. The name pattern below sees the brackets and refuses them.
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    if (QHostAddress().setAddress(address))
        return true;
    // Each label has 1 to 63 characters (one, up to 61 more, one) and neither starts nor ends with
    // a hyphen. One trailing dot is allowed.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\\.[A-Za-z0-9]("
                       "[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

} // namespace

std::optional<MacRemotePairing> MacRemotePairing::parse(
    const QString &text, MacRemotePairingError *error)
{
    // Bounds the work before trimming: up to 16384 characters are accepted here, so a link within
    // the limit may still carry some surrounding white space.
    if (text.size() > kMaximumLinkLength * 2)
        return refuse(MacRemotePairingError::invalidLink, error);
    MacRemotePairing pairing;
    pairing.link = text.trimmed();
    if (pairing.link.size() > kMaximumLinkLength)
        return refuse(MacRemotePairingError::invalidLink, error);
    const QUrl url(pairing.link);
    if (!url.isValid())
        return refuse(MacRemotePairingError::invalidLink, error);
    const QString scheme = url.scheme().toLower();
    if ((scheme != u"kestrove" && scheme != u"lumtrace") || url.host().toLower() != u"pair")
        return refuse(MacRemotePairingError::invalidLink, error);

    QHash<QString, QString> items;
    // The query is taken still encoded because queryItems() splits first and decodes afterwards;
    // decoded text could contain false separators.
    if (!queryItems(url.query(QUrl::FullyEncoded), &items))
        return refuse(MacRemotePairingError::invalidLink, error);

    pairing.host = items.value(QStringLiteral("host")).trimmed();
    if (pairing.host.isEmpty())
        return refuse(MacRemotePairingError::missingHost, error);
    if (!validHost(pairing.host))
        return refuse(MacRemotePairingError::invalidHost, error);

    const auto port = portValue(items.value(QStringLiteral("port")));
    if (!port)
        return refuse(MacRemotePairingError::invalidPort, error);
    pairing.port = *port;

    if (!items.contains(QStringLiteral("key")))
        return refuse(MacRemotePairingError::invalidKey, error);
    const auto key = keyValue(items.value(QStringLiteral("key")));
    if (!key)
        return refuse(MacRemotePairingError::invalidKey, error);
    pairing.keyData = *key;

    // Only an absent "pair" is derived from the key. An empty "pair=" is kept as given and fails
    // the pattern below.
    pairing.pairID = items.contains(QStringLiteral("pair")) ? items.value(QStringLiteral("pair"))
                                                            : remotePairID(pairing.keyData);
    static const QRegularExpression pairPattern(QStringLiteral("^[A-Za-z0-9_-]{16,64}$"));
    if (!pairPattern.match(pairing.pairID).hasMatch())
        return refuse(MacRemotePairingError::invalidPairID, error);

    const QString relay = items.value(QStringLiteral("relay"));
    // An empty relay counts as none. Otherwise https and wss are accepted, and https becomes wss
    // with the rest of the URL unchanged.
    if (!relay.isEmpty()) {
        QUrl relayURL(relay);
        const QString relayScheme = relayURL.scheme().toLower();
        if (!relayURL.isValid() || relayURL.host().isEmpty()
            || (relayScheme != u"https" && relayScheme != u"wss"))
            return refuse(MacRemotePairingError::invalidRelay, error);
        if (relayScheme == u"https")
            relayURL.setScheme(QStringLiteral("wss"));
        pairing.relayURL = relayURL;
    }

    pairing.name = items.value(QStringLiteral("name")).trimmed();
    if (pairing.name.isEmpty())
        pairing.name = pairing.host;
    return pairing;
}

QString MacRemotePairingStore::defaultFilePath()
{
    return platform::AppPaths::dataPath(QStringLiteral("Remote/host-pairing.link"));
}

std::optional<QString> MacRemotePairingStore::loadFromFile(const QString &path)
{
    // A link or a folder put in the file's place is not read.
    struct stat st;
    // lstat() looks at the entry itself, where stat() would follow a link to its target. A missing
    // file ends here too.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    bool ok = false;
    const QByteArray bytes = platform::AtomicFile::read(path, &ok);
    if (!ok)
        return std::nullopt;
    QStringDecoder decode(QStringDecoder::Utf8);
    // The decoder runs when its result is converted to QString, so the type must be spelled out:
    // with `auto`, hasError() would be asked before anything was decoded.
    const QString text = decode(bytes);
    if (decode.hasError() || !MacRemotePairing::parse(text))
        return std::nullopt;
    return text;
}

// Does not parse the link; save() has done so before calling. A text that does not parse would be
// written, but loadFromFile() would not return it.
bool MacRemotePairingStore::saveToFile(const QString &link, const QString &path)
{
    // The temporary file is 0600 before its first byte and renamed into place.
    return platform::AtomicFile::write(path, link.toUtf8(), nullptr,
        platform::AtomicFile::kPrivateFileMode, platform::AtomicFile::kPrivateDirMode);
}

std::optional<QString> MacRemotePairingStore::load()
{
    const QString path = defaultFilePath();
    // No link was ever kept in the Secret Service: only the stand-in file can hold one.
    const bool mayBeInKeyring = platform::SecretPresence::known(kService, kAccount) != false;
    // Only a known absence skips the lookup; when nothing is known, the service is asked. An item
    // that fails to decode or parse falls through to the file.
    if (const auto item
        = mayBeInKeyring ? RemoteSecretKeychain::loadItem(kService, kAccount) : std::nullopt) {
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString text = decode(*item);
        if (!decode.hasError() && MacRemotePairing::parse(text)) {
            // The Secret Service holds the link: a stand-in file left from a time it could
            // not is no longer needed.
            if (QFile::exists(path))
                QFile::remove(path);
            return text;
        }
    }
    const auto fromFile = loadFromFile(path);
    // The file goes only after the service has accepted the link, since until then it may be the
    // only copy. The link is returned whether or not the move worked.
    if (fromFile && RemoteSecretKeychain::saveItem(kService, kAccount, fromFile->toUtf8())) {
        // Without this note an earlier recorded absence would make the next load() skip the
        // service, with the file already gone.
        platform::SecretPresence::note(kService, kAccount, true);
        QFile::remove(path);
    }
    return fromFile;
}

bool MacRemotePairingStore::save(const QString &link)
{
    if (!MacRemotePairing::parse(link))
        return false;
    const QString path = defaultFilePath();
    if (RemoteSecretKeychain::saveItem(kService, kAccount, link.toUtf8())) {
        platform::SecretPresence::note(kService, kAccount, true);
        if (QFile::exists(path))
            QFile::remove(path);
        return true;
    }
    // The file stands in; an older link left in the Secret Service must not win over it.
    if (RemoteSecretKeychain::removeItem(kService, kAccount))
        platform::SecretPresence::note(kService, kAccount, false);
    return saveToFile(link, path);
}

void MacRemotePairingStore::remove()
{
    const QString path = defaultFilePath();
    struct stat st;
    // lstat() also finds a dangling link, which QFile::exists() would report as missing; the
    // removal then deletes the link, not its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        QFile::remove(path);
    if (RemoteSecretKeychain::removeItem(kService, kAccount))
        platform::SecretPresence::note(kService, kAccount, false);
}

} // namespace kestrove::remote
