#pragma once

// Driving the keyboard focus as a user does: Tab round the window, typing, a click with the
// pointer.
// The outline itself is probed by FocusRingProbe.h.
#include "support/FocusRingProbe.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kestrove::testing {

// Presses Tab (or Shift+Tab) until the target has the keys, at most `presses` times;
// whether it got them.
inline bool tabTo(
    QQuickWindow *window, QQuickItem *target, int presses = 80, Qt::Key key = Qt::Key_Tab)
{
    for (int press = 0; press < presses && window->activeFocusItem() != target; ++press)
        QTest::keyClick(window, key);
    return window->activeFocusItem() == target;
}

// Types the text key by key to whatever has the keys, as a user types it.
inline void typeKeys(QQuickWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// A left click in the middle of the item, as the pointer would make it.
inline void clickCentre(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace kestrove::testing
