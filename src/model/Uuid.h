#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// UUID text is upper case wherever it is stored, shown or sent. The text is hex digits and
// dashes, so it is upper-cased as ASCII bytes: QString::toUpper() looks each character up
// in the Unicode tables, and lists of thousands of runs and conversations name each one.
inline QString uuidText(const QUuid &id)
{
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

inline QUuid newUuid()
{
    return QUuid::createUuid();
}

// Accepts the canonical 36-character form in either case; nothing else.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace kestrove::model
