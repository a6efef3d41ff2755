#include "remote/relay/RemotePairingCode.h"

namespace kestrove::remote {

std::optional<QString> RemotePairingCode::normalize(const QString &input)
{
    // Full case mapping first (a sharp s becomes "SS"), then count.
    const QString upper = input.toUpper();
    QString kept;
    kept.reserve(upper.size());
    for (const QChar c : upper) {
        if (c == u'-' || c.isSpace())
            continue;
        kept.append(c);
    }
    if (kept.size() != kLength)
        return std::nullopt;
    for (const QChar c : kept) {
        if (!kAlphabet.contains(c))
            return std::nullopt;
    }
    return kept;
}

} // namespace kestrove::remote
