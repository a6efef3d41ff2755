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

// The kit's keyboard outline shown under the item, if one shows.
inline QQuickItem *visibleFocusRing(QQuickItem *item)
{
    for (QQuickItem *child : item->childItems()) {
        if (QByteArray(child->metaObject()->className()).startsWith("FocusRing")
            && child->isVisible())
            return child;
        if (QQuickItem *ring = visibleFocusRing(child))
            return ring;
    }
    return nullptr;
}

// The item that cuts a control's visible keyboard outline, if one does: the nearest item up
// the tree that clips what it holds to bounds the outline does not lie within. Null when
// the outline shows whole (or the control wears none).
inline QQuickItem *focusRingCutBy(QQuickItem *item)
{
    QQuickItem *ring = visibleFocusRing(item);
    if (!ring)
        return nullptr;
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    for (QQuickItem *up = ring->parentItem(); up; up = up->parentItem()) {
        if (up->clip()
            && !up->mapRectToScene(QRectF(0, 0, up->width(), up->height())).contains(drawn))
            return up;
    }
    return nullptr;
}

} // namespace kestrove::testing
