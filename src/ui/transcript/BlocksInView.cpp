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
    int hidden = 0;
    const QList<QQuickItem *> blocks = m_column->childItems();
    for (QQuickItem *block : blocks) {
        const QList<QQuickItem *> parts = block->childItems();
        if (parts.isEmpty())
            continue;
        const bool shown
            = block == focused || (block->y() + block->height() >= top && block->y() <= bottom);
        if (!shown)
            ++hidden;
        for (QQuickItem *part : parts)
            part->setVisible(shown);
    }
    if (hidden != m_hidden) {
        m_hidden = hidden;
        Q_EMIT hiddenChanged();
    }
}

} // namespace kestrove::ui::transcript
