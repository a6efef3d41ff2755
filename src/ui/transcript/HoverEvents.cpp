/*
 * Reads and writes the hover flag of the item it is attached to, its parent, and keeps no copy of
 * its own.
 */
#include "HoverEvents.h"

#include <QQuickItem>

namespace kestrove::ui::transcript {

HoverEvents *HoverEvents::qmlAttachedProperties(QObject *object)
{
    return new HoverEvents(object);
}

bool HoverEvents::accepted() const
{
    const auto *item = qobject_cast<const QQuickItem *>(parent());
    return item && item->acceptHoverEvents();
}

void HoverEvents::setAccepted(bool accepted)
{
    auto *item = qobject_cast<QQuickItem *>(parent());
    // A parent that is no item ignores the write; an equal value announces nothing.
    if (!item || item->acceptHoverEvents() == accepted)
        return;
    item->setAcceptHoverEvents(accepted);
    Q_EMIT acceptedChanged();
}

} // namespace kestrove::ui::transcript
