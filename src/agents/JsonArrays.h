#pragma once

#include <QJsonArray>
#include <QJsonValue>

namespace kestrove::agents {

// A list of records from a runtime or a server counts only when every element is an
// object; anything else (not a list, or a list holding another kind of value) reads as
// an empty list rather than as half a list.
inline QJsonArray objectArray(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return {};
    }
    return array;
}

} // namespace kestrove::agents
