#include "ToolTipsGiveWay.h"

#include <QEvent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>

namespace kestrove::ui::controls {

void ToolTipsGiveWay::install(QQuickWindow *window)
{
    if (!window)
        return;
    window->installEventFilter(new ToolTipsGiveWay(window));
}

QObject *ToolTipsGiveWay::sharedTip(QQuickWindow *window)
{
    if (m_tip || !window)
        return m_tip;
    QQmlContext *context = qmlContext(window);
    if (!context)
        return nullptr;
    // Every attached tip of a window's views is shown by one tool tip the engine shares; the
    // window's own document names the type, so its context resolves "ToolTip".
    const QQmlProperty shared(window->contentItem(), QStringLiteral("ToolTip.toolTip"), context);
    m_tip = shared.read().value<QObject *>();
    return m_tip;
}

bool ToolTipsGiveWay::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // A click counts at its press and at its release: some presses are taken before they reach
    // the window's filters, but the release that ends a click always comes here.
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonRelease)
        return false;
    QObject *tip = sharedTip(qobject_cast<QQuickWindow *>(watched));
    if (tip && tip->property("visible").toBool())
        QMetaObject::invokeMethod(tip, "close");
    return false;
}

} // namespace kestrove::ui::controls
