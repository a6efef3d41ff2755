#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace kestrove::remote {

// Why a pairing link was refused; the first failed check decides.
enum class MacRemotePairingError {
    invalidLink,
    missingHost,
    invalidHost,
    invalidPort,
    invalidKey,
    invalidPairID,
    invalidRelay
};
QString errorDescription(MacRemotePairingError error);

// A host as a client knows it, read from a pairing link:
// kestrove://pair?host=…&port=…&key=…[&pair=…][&relay=…][&name=…] (or lumtrace://).
struct MacRemotePairing
{
    // A real link is a few hundred bytes; a longer text is not parsed at all.
    static constexpr qsizetype kMaximumLinkLength = 8192;

    QString host;
    quint16 port = 0;
    QByteArray keyData; // exactly 32 bytes
    QString pairID;
    std::optional<QUrl> relayURL; // wss
    QString name;
    QString link; // the whole link as parsed, trimmed

    // The pairing, or none with the reason in `error`. A link that names one query item
    // twice, or is longer than `kMaximumLinkLength`, is refused as not being a pairing
    // link; `host` must be a host name or an IP address.
    static std::optional<MacRemotePairing> parse(
        const QString &text, MacRemotePairingError *error = nullptr);

    bool operator==(const MacRemotePairing &) const = default;
};

// The link of the one paired host, kept across launches. The link holds the access key,
// so it lives in the Secret Service; the private file "host-pairing.link" (0600 from its
// first byte, in a 0700 folder) is only a stand-in while the Secret Service cannot keep
// it, and goes once the Secret Service holds the link. Every call blocks on the Secret
// Service: call from a worker thread. Nothing here ever logs a link.
class MacRemotePairingStore
{
public:
    static inline const QString kService = QStringLiteral("com.local.Lumtrace.remote-client");
    static inline const QString kAccount = QStringLiteral("host-pairing");

    static QString defaultFilePath();

    // The saved link (the Secret Service first, then the file), or none. A stored copy
    // that no longer parses counts as absent and is left alone.
    static std::optional<QString> load();
    // Writes nothing and returns false for a text that does not parse; true when the link
    // is now kept (in the Secret Service, else in the file).
    static bool save(const QString &link);
    // Deletes both copies.
    static void remove();

    // The file copy alone (tests, and the stand-in above).
    static std::optional<QString> loadFromFile(const QString &path);
    static bool saveToFile(const QString &link, const QString &path);
};

} // namespace kestrove::remote
