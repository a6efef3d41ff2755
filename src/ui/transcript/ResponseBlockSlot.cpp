#include "ResponseBlockSlot.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace kestrove::ui::transcript {

ResponseBlockSlot::ResponseBlockSlot(QQuickItem *parent)
    : QQuickItem(parent)
{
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
