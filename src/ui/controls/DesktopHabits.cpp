#include "DesktopHabits.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include <algorithm>

namespace kestrove::ui::controls {

void DesktopHabits::install(QQuickWindow *window)
{
    if (!window)
        return;
    window->installEventFilter(new DesktopHabits(window));
}

bool DesktopHabits::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A click counts at its press and at its release: some presses are taken before they reach
    // the window's filters, but the release that ends a click always comes here.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease)
        return false;
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    if (type != QEvent::KeyRelease)
        hideToolTip(window);
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto &key = *static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && modifiers == Qt::NoModifier)
        return pressButton(window, key);
    if ((key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab) && type == QEvent::KeyPress) {
        // Looked at once the window has moved the keys.
        QMetaObject::invokeMethod(
            this,
            [window = QPointer<QQuickWindow>(window)] {
                if (window)
                    keepInView(window->activeFocusItem());
            },
            Qt::QueuedConnection);
        return false;
    }
    if ((key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) && modifiers == Qt::NoModifier
        && type == QEvent::KeyPress)
        return walkList(window, key.key() == Qt::Key_Down);
    if (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier && type == QEvent::KeyPress) {
        // Delivered as the window delivers any key: to the focused item, then up its parents
        // until one opens its menu.
        QKeyEvent menu(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &menu);
        return true;
    }
    return false;
}

void DesktopHabits::hideToolTip(QQuickWindow *window)
{
    if (!m_tip) {
        QQmlContext *context = qmlContext(window);
        if (!context)
            return;
        // Every attached tip of a window's views is shown by one tool tip the engine shares;
        // the window's own document names the type, so its context resolves "ToolTip".
        const QQmlProperty shared(
            window->contentItem(), QStringLiteral("ToolTip.toolTip"), context);
        m_tip = shared.read().value<QObject *>();
        if (m_tip) {
            const QMetaObject *type = m_tip->metaObject();
            m_close = type->method(type->indexOfMethod("close()"));
        }
    }
    // Also a tip still waiting out its delay: it would open a moment after the click, over
    // the menu or popover the click opened.
    if (m_tip)
        m_close.invoke(m_tip);
}

void DesktopHabits::keepInView(QQuickItem *item)
{
    if (!item)
        return;
    // Room left between the control and the view's edge, so its outline shows too.
    constexpr qreal margin = 12;
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        // Every scrolling view of Qt Quick (ScrollView, ListView, GridView) is a Flickable.
        if (!view->inherits("QQuickFlickable"))
            continue;
        const QRectF shown = item->mapRectToItem(view, item->boundingRect());
        const qreal at = view->property("contentY").toReal();
        qreal to = at;
        if (shown.top() < margin || shown.height() + 2 * margin > view->height())
            to = at + shown.top() - margin;
        else if (shown.bottom() > view->height() - margin)
            to = at + shown.bottom() - view->height() + margin;
        if (qFuzzyCompare(to, at))
            continue;
        const qreal origin = view->property("originY").toReal();
        const qreal first = origin - view->property("topMargin").toReal();
        const qreal last = origin + view->property("contentHeight").toReal()
            + view->property("bottomMargin").toReal() - view->height();
        view->setProperty("contentY", std::clamp(to, first, std::max(first, last)));
    }
}

bool DesktopHabits::walkList(QQuickWindow *window, bool forward)
{
    // Only a button is walked from: a field, a list view or a menu keeps its arrows.
    QQuickItem *focused = window->activeFocusItem();
    if (!focused || !focused->inherits("QQuickAbstractButton"))
        return false;
    QQuickItem *list = focused->parentItem();
    while (list && !list->property("arrowKeysMoveFocus").toBool())
        list = list->parentItem();
    if (!list)
        return false;
    // The next button: a field on the way (a list's search field) is reached with Tab.
    QQuickItem *next = focused->nextItemInFocusChain(forward);
    while (next && next != focused && list->isAncestorOf(next)
        && !next->inherits("QQuickAbstractButton"))
        next = next->nextItemInFocusChain(forward);
    if (!next || next == focused || !list->isAncestorOf(next))
        return true; // at the list's end the keys stay where they are
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    keepInView(next);
    return true;
}

bool DesktopHabits::pressButton(QQuickWindow *window, const QKeyEvent &key)
{
    QQuickItem *target = nullptr;
    if (key.type() == QEvent::KeyPress) {
        QQuickItem *focused = window->activeFocusItem();
        // Every button of the views, the kit's and Qt's, menu rows included, is an
        // AbstractButton.
        if (!focused || !focused->isEnabled() || !focused->inherits("QQuickAbstractButton"))
            return false;
        target = m_pressed = focused;
    } else {
        if (!m_pressed)
            return false;
        target = m_pressed;
        if (!key.isAutoRepeat())
            m_pressed = nullptr;
    }
    // The button's own Space handling does the rest: the pressed look, a checkable button's
    // toggle, the click on release, auto-repeat.
    QKeyEvent space(
        key.type(), Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), key.isAutoRepeat());
    QCoreApplication::sendEvent(target, &space);
    return true;
}

} // namespace kestrove::ui::controls
