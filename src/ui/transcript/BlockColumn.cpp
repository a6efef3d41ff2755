#include "BlockColumn.h"

#include <algorithm>

namespace kestrove::ui::transcript {

BlockColumn::BlockColumn(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void BlockColumn::setSpacing(qreal spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    changedFrom(0);
    Q_EMIT spacingChanged();
}

void BlockColumn::componentComplete()
{
    QQuickItem::componentComplete();
    // Placed at once, as a positioner is: what is built with the column reads its height.
    place();
}

void BlockColumn::updatePolish()
{
    place();
}

void BlockColumn::itemChange(ItemChange change, const ItemChangeData &value)
{
    switch (change) {
    case ItemChildAddedChange: {
        // Each connection knows its child: QObject::sender() would look for the sender among
        // every connection to the column, a search through all of its children on each change.
        QQuickItem *child = value.item;
        const auto changed = [this, child] { childChanged(child); };
        connect(child, &QQuickItem::heightChanged, this, changed);
        connect(child, &QQuickItem::widthChanged, this, changed);
        connect(child, &QQuickItem::visibleChanged, this, changed);
        m_childrenChanged = true;
        polish();
        break;
    }
    case ItemChildRemovedChange:
        disconnect(value.item, nullptr, this, nullptr);
        m_childrenChanged = true;
        polish();
        break;
    case ItemVisibleHasChanged:
        // Hidden, the column cannot tell its hidden children from those hidden with it (see
        // `place`): shown again, every child is looked at.
        if (value.boolValue)
            changedFrom(0);
        break;
    default:
        break;
    }
    QQuickItem::itemChange(change, value);
}

void BlockColumn::childChanged(const QQuickItem *child)
{
    const qsizetype found = m_children.indexOf(child);
    if (found >= 0)
        changedFrom(found);
}

void BlockColumn::changedFrom(qsizetype index)
{
    m_dirty = std::min(m_dirty, index);
    polish();
}

bool BlockColumn::takeChildren()
{
    m_childrenChanged = false;
    const qsizetype from = m_children.take(childItems());
    if (from < 0)
        return false;
    const qsizetype count = m_children.size();
    m_after.resize(count);
    m_end.resize(count);
    m_widest.resize(count);
    m_dirty = std::min(m_dirty, from);
    return true;
}

void BlockColumn::place()
{
    if (!isComponentComplete())
        return;
    // A hidden column's children all read as hidden, whether or not they would be shown with
    // it: their places are found once it is shown again.
    if (!isVisible())
        return;
    const bool childrenChanged = m_childrenChanged && takeChildren();
    const qsizetype count = m_children.size();
    if (m_dirty >= count && m_placed && !childrenChanged)
        return;
    qreal offset = m_dirty > 0 ? m_after.at(m_dirty - 1) : 0;
    qreal end = m_dirty > 0 ? m_end.at(m_dirty - 1) : 0;
    qreal widest = m_dirty > 0 ? m_widest.at(m_dirty - 1) : 0;
    for (qsizetype i = m_dirty; i < count; ++i) {
        QQuickItem *child = m_children.items().at(i);
        const qreal height = child->height();
        const qreal width = child->width();
        if (child->isVisible() && width != 0 && height != 0) {
            child->setY(offset);
            end = offset + height;
            offset = end + m_spacing;
            widest = std::max(widest, width);
        }
        m_after[i] = offset;
        m_end[i] = end;
        m_widest[i] = widest;
    }
    m_dirty = count;
    m_placed = true;
    setImplicitSize(widest, end);
    Q_EMIT positioningComplete();
}

} // namespace kestrove::ui::transcript
