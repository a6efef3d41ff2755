#include "ResponseBlockSlot.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace kestrove::ui::transcript {

ResponseBlockSlot::ResponseBlockSlot(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &ResponseBlockSlot::kindChanged, this, &ResponseBlockSlot::buildBars);
}

void ResponseBlockSlot::setBlock(const DocumentBlock &block)
{
    if (m_block == block)
        return;
    const DocumentBlock old = std::exchange(m_block, block);
    Q_EMIT blockChanged();
    if (old.type != block.type || old.level != block.level || old.indent != block.indent
        || old.quoteLevel != block.quoteLevel || old.checked != block.checked
        || old.label != block.label)
        Q_EMIT kindChanged();
    if (old.html != block.html)
        Q_EMIT htmlChanged();
    if (old.code != block.code || old.language != block.language)
        Q_EMIT codeChanged();
    if (old.headers != block.headers || old.rows != block.rows
        || old.columnWidths != block.columnWidths)
        Q_EMIT tableChanged();
}

} // namespace kestrove::ui::transcript

namespace kestrove::ui::transcript {

int ResponseBlockSlot::bars() const
{
    return std::max(0, m_block.quoteLevel - (m_block.type == u"quote" ? 1 : 0));
}

void ResponseBlockSlot::setBar(QQmlComponent *bar)
{
    if (m_bar == bar)
        return;
    m_bar = bar;
    for (const QPointer<QQuickItem> &item : std::as_const(m_barItems)) {
        if (item) {
            item->setParentItem(nullptr);
            item->deleteLater();
        }
    }
    m_barItems.clear();
    buildBars();
    Q_EMIT barChanged();
}

void ResponseBlockSlot::buildBars()
{
    if (!isComponentComplete())
        return;
    const int count = m_bar ? bars() : 0;
    // (Bars are parts the slot shows or hides as its view, as BlocksInView does.)
    const bool shown = !m_viewItem || m_viewItem->isVisible() || !isVisible();
    while (m_barItems.size() > count) {
        QPointer<QQuickItem> item = m_barItems.takeLast();
        if (item) {
            item->setParentItem(nullptr);
            item->setVisible(false);
            item->deleteLater();
        }
    }
    QQmlContext *context = m_bar ? m_bar->creationContext() : nullptr;
    if (!context)
        context = qmlContext(this);
    while (context && m_barItems.size() < count) {
        QObject *made = m_bar->beginCreate(context);
        auto *item = qobject_cast<QQuickItem *>(made);
        if (!item) {
            if (made) {
                m_bar->completeCreate();
                delete made;
            }
            return;
        }
        m_bar->setInitialProperties(item,
            { { QStringLiteral("slot"), QVariant::fromValue(this) },
                { QStringLiteral("index"), int(m_barItems.size()) } });
        QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
        item->setParent(this);
        item->setParentItem(this);
        if (!shown)
            item->setVisible(false);
        m_bar->completeCreate();
        m_barItems.append(item);
    }
}

void ResponseBlockSlot::setView(QQmlComponent *view)
{
    if (m_view == view)
        return;
    m_view = view;
    if (isComponentComplete())
        build();
    Q_EMIT viewChanged();
}

void ResponseBlockSlot::setViewX(qreal x)
{
    if (m_viewX == x)
        return;
    m_viewX = x;
    placeView();
    Q_EMIT viewXChanged();
}

void ResponseBlockSlot::componentComplete()
{
    QQuickItem::componentComplete();
    build();
    buildBars();
}

void ResponseBlockSlot::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        placeView();
}

void ResponseBlockSlot::build()
{
    // Shown or hidden as the slot's other parts are (BlocksInView shows only the slots near
    // the part of the list in view), as the view in place was.
    bool shown = true;
    if (m_viewItem)
        shown = m_viewItem->isVisible() || !isVisible();
    else if (isVisible()) {
        const QList<QQuickItem *> parts = childItems();
        if (!parts.isEmpty())
            shown = parts.constFirst()->isVisible();
    }
    removeView();
    if (!m_view)
        return;
    QQmlContext *context = m_view->creationContext();
    if (!context)
        context = qmlContext(this);
    if (!context)
        return;
    QObject *made = m_view->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        if (made) {
            m_view->completeCreate();
            delete made;
        }
        return;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(this);
    item->setParentItem(this);
    if (!shown)
        item->setVisible(false);
    m_view->setInitialProperties(item, { { QStringLiteral("slot"), QVariant::fromValue(this) } });
    m_viewItem = item;
    placeView();
    m_view->completeCreate();
    connect(item, &QQuickItem::heightChanged, this, &ResponseBlockSlot::takeViewHeight);
    takeViewHeight();
    Q_EMIT viewItemChanged();
}

void ResponseBlockSlot::removeView()
{
    QQuickItem *item = m_viewItem;
    if (!item)
        return;
    m_viewItem = nullptr;
    disconnect(item, nullptr, this, nullptr);
    // Deleted later, as a Loader deletes its item. (Its bindings read the slot it was given,
    // not its parent, which it leaves now.)
    item->setParentItem(nullptr);
    item->setVisible(false);
    item->deleteLater();
    setImplicitHeight(0);
    Q_EMIT viewItemChanged();
}

void ResponseBlockSlot::placeView()
{
    if (!m_viewItem)
        return;
    m_viewItem->setX(m_viewX);
    m_viewItem->setWidth(width() - m_viewX);
}

void ResponseBlockSlot::takeViewHeight()
{
    if (m_viewItem)
        setImplicitHeight(m_viewItem->height());
}

} // namespace kestrove::ui::transcript
