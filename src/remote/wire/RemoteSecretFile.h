#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrove::remote {

// The key file "remote-pairing.key" in the data folder: exactly the 32 key bytes, mode
// 0600 in a folder of mode 0700. The pairing key opens the host, so it is kept like an
// SSH key.
class RemoteSecretFile
{
public:
    static QString defaultPath();

    // The key, or none: a missing file, a link (even to a valid key), anything but a
    // regular file, a failed read or any length but 32 bytes all give none.
    static std::optional<QByteArray> load(const QString &path);

    // Writes the key atomically: the temporary file is created 0600 before its first byte
    // and renamed over the old one (a link at the path is replaced, never followed).
    static bool save(const QByteArray &key, const QString &path);

    enum class RemoveResult { removed, absent, failed };
    static RemoveResult remove(const QString &path);
};

} // namespace kestrove::remote
