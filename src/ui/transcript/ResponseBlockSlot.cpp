#include "ResponseBlockSlot.h"

#include "ResponseViewsAhead.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

namespace kestrove::ui::transcript {

namespace {

// Whether `item` was completed. (QQuickItem's own test is protected; a pointer to it taken in
// a subclass is a pointer to QQuickItem's member and may be called on any item.)
bool isComplete(const QQuickItem *item)
{
    struct Item : QQuickItem
    {
        using QQuickItem::isComponentComplete;
    };
    return (item->*(&Item::isComponentComplete))();
}

} // namespace

ResponseBlockSlot::ResponseBlockSlot(QQuickItem *parent)
    : QQuickItem(parent)
{
    connect(this, &ResponseBlockSlot::kindChanged, this, &ResponseBlockSlot::buildBars);
}

ResponseBlockSlot::~ResponseBlockSlot()
{
    // The item base's destructor unparents the view, which may resize it then; by that time
    // this part of the slot is gone, so the view no longer reports to it.
    if (m_viewItem)
        disconnect(m_viewItem, nullptr, this, nullptr);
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
    // Each of a table's values alone: a streamed chunk grows one cell, and a view bound to
    // the headers or the widths need not look at them again for it.
    if (old.headers != block.headers)
        Q_EMIT headersChanged();
    if (old.rows != block.rows) {
        if (!m_tableRows && block.type == u"table") {
            m_tableRows = new ResponseTableRows(this);
            m_tableRows->setRows(block.rows);
            Q_EMIT tableRowsChanged();
        } else if (m_tableRows) {
            m_tableRows->setRows(block.rows);
        }
        Q_EMIT rowsChanged();
    }
    if (old.columnWidths != block.columnWidths)
        Q_EMIT columnWidthsChanged();
}

QQuickItem *ResponseBlockSlot::beginPart(
    QQmlComponent *component, QObject *near, const QVariantMap &given)
{
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(near);
    if (!context)
        return nullptr;
    QObject *made = component->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(made);
    if (!item) {
        if (made) {
            component->completeCreate();
            delete made;
        }
        return nullptr;
    }
    component->setInitialProperties(item, given);
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

QQuickItem *ResponseBlockSlot::makePart(
    QQmlComponent *component, const QVariantMap &given, bool shown, bool placed)
{
    QQuickItem *item = beginPart(component, this, given);
    if (!item)
        return nullptr;
    item->setParent(this);
    item->setParentItem(this);
    if (!shown)
        item->setVisible(false);
    // The view is placed before its bindings first run, as a Loader places its item.
    if (placed) {
        item->setX(m_viewX);
        item->setWidth(width() - m_viewX);
    }
    component->completeCreate();
    return item;
}

void ResponseBlockSlot::dropPart(QQuickItem *item)
{
    if (!item)
        return;
    // Deleted later, as a Loader deletes its item. (Its bindings read the slot it was given,
    // not its parent, which it leaves now.)
    disconnect(item, nullptr, this, nullptr);
    item->setParentItem(nullptr);
    item->setVisible(false);
    item->deleteLater();
}

int ResponseBlockSlot::bars() const
{
    return std::max(0, m_block.quoteLevel - (m_block.type == u"quote" ? 1 : 0));
}

void ResponseBlockSlot::setBar(QQmlComponent *bar)
{
    if (m_bar == bar)
        return;
    m_bar = bar;
    for (const QPointer<QQuickItem> &item : std::as_const(m_barItems))
        dropPart(item);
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
    while (m_barItems.size() > count)
        dropPart(m_barItems.takeLast());
    while (m_barItems.size() < count) {
        const int index = int(m_barItems.size());
        // (Each bar places itself, by its index.)
        QQuickItem *item = makePart(m_bar,
            { { QStringLiteral("slot"), QVariant::fromValue(this) },
                { QStringLiteral("index"), index } },
            shown, false);
        if (!item)
            return;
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
    QQuickItem *column = parentItem();
    ResponseViewsAhead *ahead = ResponseViewsAhead::of(column, false);
    QQuickItem *item = ahead ? ahead->take(m_view) : nullptr;
    if (item)
        adopt(item, shown);
    else
        item = makePart(
            m_view, { { QStringLiteral("slot"), QVariant::fromValue(this) } }, shown, true);
    if (!item)
        return;
    m_viewItem = item;
    connect(item, &QQuickItem::heightChanged, this, &ResponseBlockSlot::takeViewHeight);
    takeViewHeight();
    // A paragraph added to an answer in view (the column was complete before): the answer is
    // streaming, and the next paragraph's view is built ahead. (Paragraphs only: they are most
    // of an answer's blocks, and a view of another kind built ahead was mostly let go unused.)
    if (m_block.type == u"paragraph" && column && isComplete(column) && window())
        ResponseViewsAhead::of(column, true)->prepareAfterFrame(m_view, this);
}

void ResponseBlockSlot::adopt(QQuickItem *item, bool shown)
{
    // As `makePart` places a view it makes; its bindings read this slot from now on, rather
    // than the one it was built with.
    item->setParent(this);
    item->setParentItem(this);
    if (!shown)
        item->setVisible(false);
    item->setX(m_viewX);
    item->setProperty("slot", QVariant::fromValue(this));
    // (A view whose width is bound to the slot's already has it.)
    if (item->width() != width() - m_viewX)
        item->setWidth(width() - m_viewX);
}

void ResponseBlockSlot::removeView()
{
    if (!m_viewItem)
        return;
    dropPart(std::exchange(m_viewItem, nullptr));
    setImplicitHeight(0);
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
