#pragma once

#include <QString>

#include <optional>

namespace kestrove::remote {

// The short one-time code a client may type instead of pasting the pairing link: eight
// characters from an alphabet without look-alikes (no 0, 1, I, L, O).
class RemotePairingCode
{
public:
    static constexpr int kLength = 8;
    static constexpr QStringView kAlphabet = u"23456789ABCDEFGHJKMNPQRSTUVWXYZ";

    // Upper-cased, hyphens and white space dropped; none unless eight alphabet characters.
    static std::optional<QString> normalize(const QString &input);
};

} // namespace kestrove::remote
