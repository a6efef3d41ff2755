#pragma once

// What a drop-down's open list shows: opens it, reads the text of each row as drawn, and
// closes it again.
#include "support/TestSupport.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QStringList>

namespace kestrove::testing {

inline QStringList openListTexts(QQuickItem *box)
{
    QStringList shown;
    auto *popup = box ? box->property("popup").value<QObject *>() : nullptr;
    if (!popup)
        return shown;
    QMetaObject::invokeMethod(popup, "open");
    auto *list = popup->property("contentItem").value<QQuickItem *>();
    const int count = box->property("count").toInt();
    for (int i = 0; list && i < count; ++i) {
        QQuickItem *row = nullptr;
        waitUntil([&] {
            QMetaObject::invokeMethod(
                list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
            return row != nullptr;
        });
        auto *label = row ? row->property("contentItem").value<QQuickItem *>() : nullptr;
        shown << (label ? label->property("text").toString() : QString());
    }
    QMetaObject::invokeMethod(popup, "close");
    waitUntil([&] { return !popup->property("visible").toBool(); });
    return shown;
}

} // namespace kestrove::testing
