#include "BlocksInView.h"

#include <QQuickWindow>

namespace kestrove::ui::transcript {

void BlocksInView::setColumn(QQuickItem *column)
{
    if (m_column == column)
        return;
    disconnect(m_positioned);
    disconnect(m_children);
    m_column = column;
    if (column) {
        // A positioner announces each layout it has finished (slots added, moved or grown);
        // any other item its children.
        if (column->metaObject()->indexOfSignal("positioningComplete()") >= 0)
            m_positioned = connect(column, SIGNAL(positioningComplete()), this, SLOT(update()));
        else
            m_children = connect(column, &QQuickItem::childrenChanged, this, &BlocksInView::update);
    }
    Q_EMIT columnChanged();
    update();
}

void BlocksInView::setLeading(QQuickItem *leading)
{
    if (m_leading == leading)
        return;
    if (m_leading)
        m_leading->setHeight(0);
    m_leading = leading;
    Q_EMIT leadingChanged();
    update();
}

void BlocksInView::setViewTop(qreal top)
{
    if (m_viewTop == top)
        return;
    m_viewTop = top;
    Q_EMIT viewChanged();
    update();
}

void BlocksInView::setViewBottom(qreal bottom)
{
    if (m_viewBottom == bottom)
        return;
    m_viewBottom = bottom;
    Q_EMIT viewChanged();
    update();
}

void BlocksInView::update()
{
    if (!m_column)
        return;
    const qreal top = m_viewTop - margin;
    const qreal bottom = m_viewBottom + margin;
    // The slot that holds the active focus, if any.
    const QQuickItem *focused = nullptr;
    if (const QQuickWindow *window = m_column->window()) {
        for (const QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->parentItem() == m_column) {
                focused = item;
                break;
            }
        }
    }
    // Where the column places each slot, found as the column finds it (a hidden slot is not
    // placed, nor one without width or height), so that a slot left out keeps its place.
    const qreal spacing = m_column->property("spacing").toReal();
    qreal offset = 0;
    // The room of the leading slots left out: the column's offset after the last one, before
    // its spacing, which the column adds after `leading` as it did after that slot.
    qreal leadingRoom = 0;
    bool leaving = m_leading != nullptr;
    int hidden = 0;
    const QList<QQuickItem *> blocks = m_column->childItems();
    for (QQuickItem *block : blocks) {
        if (block == m_leading)
            continue;
        const QList<QQuickItem *> parts = block->childItems();
        if (parts.isEmpty())
            continue;
        const bool shown
            = block == focused || (offset + block->height() >= top && offset <= bottom);
        if (!shown)
            ++hidden;
        for (QQuickItem *part : parts)
            part->setVisible(shown);
        leaving = leaving && !shown;
        block->setVisible(!leaving);
        if (block->width() == 0 || block->height() == 0)
            continue;
        offset += block->height();
        if (leaving)
            leadingRoom = offset;
        offset += spacing;
    }
    if (m_leading)
        m_leading->setHeight(leadingRoom);
    if (hidden != m_hidden) {
        m_hidden = hidden;
        Q_EMIT hiddenChanged();
    }
}

} // namespace kestrove::ui::transcript
