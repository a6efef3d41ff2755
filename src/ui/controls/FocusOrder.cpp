#include "FocusOrder.h"

#include <QQuickItem>

namespace kestrove::ui::controls {

void FocusOrder::arrange(const QVariantList &items)
{
    QQuickItem *previous = nullptr;
    for (const QVariant &value : items) {
        auto *item = qobject_cast<QQuickItem *>(value.value<QObject *>());
        if (!item)
            continue;
        if (previous && previous->parentItem() == item->parentItem())
            item->stackAfter(previous);
        previous = item;
    }
}

} // namespace kestrove::ui::controls
