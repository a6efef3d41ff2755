#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>

#include <string_view>

namespace kestrove::testing {

// The keys a record's list names, and the keys a written object holds, as sets to compare.
template <typename Keys> QSet<QString> keySet()
{
    QSet<QString> set;
    for (const std::string_view name : Keys::names)
        set.insert(QString::fromLatin1(name.data(), qsizetype(name.size())));
    return set;
}

inline QSet<QString> keysOf(const QJsonValue &value)
{
    const QStringList keys = value.toObject().keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

} // namespace kestrove::testing
