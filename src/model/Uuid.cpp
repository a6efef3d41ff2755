/*
 * Parses UUID text strictly.
 */
#include "model/Uuid.h"

namespace kestrove::model {

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() also returns the null UUID for unreadable text, so only the text tells them
    // apart.
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

} // namespace kestrove::model
