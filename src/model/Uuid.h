#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// UUID text is upper case wherever it is stored, shown or sent.
inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

inline QUuid newUuid()
{
    return QUuid::createUuid();
}

// Accepts the canonical 36-character form in either case; nothing else.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace kestrove::model
