/*
 * Puts siblings in a given order in their parent's list of children by stacking each after the
 * last.
 */
#include "FocusOrder.h"

#include <QQmlListReference>
#include <QQuickItem>

namespace kestrove::ui::controls {

void FocusOrder::arrange(const QVariantList &items)
{
    QQuickItem *previous = nullptr;
    for (const QVariant &value : items) {
        auto *item = qobject_cast<QQuickItem *>(value.value<QObject *>());
        if (!item)
            continue;
        // stackAfter() takes siblings only. An item of another parent stays where it is and
        // becomes the one the next is compared with.
        if (previous && previous->parentItem() == item->parentItem())
            item->stackAfter(previous);
        previous = item;
    }
}

void FocusOrder::arrangeContent(QObject *container)
{
    const QQmlListReference content(container, "contentChildren");
    QVariantList items;
    for (qsizetype i = 0; i < content.count(); ++i)
        items.append(QVariant::fromValue(content.at(i)));
    arrange(items);
}

} // namespace kestrove::ui::controls
