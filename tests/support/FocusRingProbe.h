#pragma once

// Whether a control wears the kit's keyboard outline: a visible FocusRing anywhere under it.
#include <QByteArray>
#include <QMetaObject>
#include <QQuickItem>

namespace kestrove::testing {

inline bool showsFocusRing(QQuickItem *item)
{
    for (QQuickItem *child : item->childItems()) {
        if (QByteArray(child->metaObject()->className()).startsWith("FocusRing")
            && child->isVisible())
            return true;
        if (showsFocusRing(child))
            return true;
    }
    return false;
}

} // namespace kestrove::testing
