#include "BlocksInView.h"

#include <QQuickWindow>

#include <algorithm>

namespace kestrove::ui::transcript {

void BlocksInView::setColumn(QQuickItem *column)
{
    if (m_column == column)
        return;
    disconnect(m_positioned);
    disconnect(m_children);
    m_column = column;
    forget();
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
    // Its height is this object's own answer to the slots it leaves out: followed as a slot
    // (as it was if the column came first), each change would find every slot again.
    if (leading)
        disconnect(leading, nullptr, this, nullptr);
    m_leading = leading;
    forget();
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

void BlocksInView::forget()
{
    m_blocks.clear();
    m_slots.clear();
    m_dirty = 0;
    m_whole = true;
}

void BlocksInView::blockChanged(const QQuickItem *block)
{
    const qsizetype found = m_blocks.indexOf(block);
    if (found >= 0)
        m_dirty = std::min(m_dirty, found);
}

void BlocksInView::takeBlocks()
{
    const qsizetype from = m_blocks.take(m_column->childItems());
    if (from < 0)
        return;
    const QList<QQuickItem *> &blocks = m_blocks.items();
    for (qsizetype i = from; i < blocks.size(); ++i) {
        QQuickItem *block = blocks.at(i);
        if (block == m_leading)
            continue;
        // Taken again from the first block that differs: the blocks after it were followed
        // already. Each connection knows its block, as sender() would only find it by a
        // search through every connection to this object.
        disconnect(block, nullptr, this, nullptr);
        const auto changed = [this, block] { blockChanged(block); };
        connect(block, &QQuickItem::heightChanged, this, changed);
        connect(block, &QQuickItem::widthChanged, this, changed);
        connect(block, &QQuickItem::childrenChanged, this, changed);
    }
    m_slots.resize(blocks.size());
    m_dirty = std::min(m_dirty, from);
}

void BlocksInView::measureFrom(qsizetype first)
{
    constexpr qreal before = -std::numeric_limits<qreal>::infinity();
    Found last { .before = before, .end = before };
    if (first > 0)
        last = m_slots.at(first - 1);
    // Where the column places each slot, found as the column finds it (a hidden slot is not
    // placed, nor one without width or height), so that a slot left out keeps its place.
    qreal offset = first > 0 ? last.after : 0;
    int counted = first > 0 ? last.counted + (last.hasParts ? 1 : 0) : 0;
    for (qsizetype i = first; i < m_blocks.size(); ++i) {
        QQuickItem *block = m_blocks.items().at(i);
        Found &found = m_slots[i];
        found.before = offset;
        found.end = last.end;
        found.room = last.room;
        found.counted = counted;
        found.hasParts = block != m_leading && !block->childItems().isEmpty();
        if (found.hasParts) {
            const qreal height = block->height();
            found.end = offset + height;
            ++counted;
            if (block->width() != 0 && height != 0) {
                offset += height;
                // The room of the leading slots left out: the column's offset after the
                // last one, before its spacing, which the column adds after `leading` as it
                // did after that slot.
                found.room = offset;
                offset += m_spacing;
            }
        }
        found.after = offset;
        found.ordered = last.ordered && found.before >= last.before && found.end >= last.end;
        last = found;
    }
    m_dirty = m_blocks.size();
}

void BlocksInView::update()
{
    if (!m_column)
        return;
    takeBlocks();
    const qreal spacing = m_column->property("spacing").toReal();
    if (spacing != m_spacing) {
        m_spacing = spacing;
        m_dirty = 0;
    }
    const qsizetype dirty = m_dirty;
    measureFrom(dirty);
    const qsizetype count = m_slots.size();
    const qreal top = m_viewTop - margin;
    const qreal bottom = m_viewBottom + margin;
    const auto near = [&](const Found &found) {
        return found.hasParts && found.end >= top && found.before <= bottom;
    };
    // The slot that holds the active focus, if any.
    qsizetype focused = -1;
    if (const QQuickWindow *window = m_column->window()) {
        for (QQuickItem *item = window->activeFocusItem(); item; item = item->parentItem()) {
            if (item->parentItem() == m_column) {
                focused = m_blocks.indexOf(item);
                if (focused >= 0 && !m_slots.at(focused).hasParts)
                    focused = -1;
                break;
            }
        }
    }
    // The slots near the view, [first, last), and the first slot shown: every slot shown
    // before it is hidden itself.
    const bool ordered = count == 0 || m_slots.constLast().ordered;
    qsizetype first = 0;
    qsizetype last = count;
    qsizetype firstShown = count;
    int shown = 0;
    if (ordered) {
        first = std::partition_point(m_slots.cbegin(), m_slots.cend(), [&](const Found &found) {
            return found.end < top;
        }) - m_slots.cbegin();
        last = std::partition_point(m_slots.cbegin(), m_slots.cend(), [&](const Found &found) {
            return found.before <= bottom;
        }) - m_slots.cbegin();
        last = std::max(first, last);
        const auto countedAt = [&](qsizetype i) {
            return i < count ? m_slots.at(i).counted
                             : m_slots.constLast().counted + (m_slots.constLast().hasParts ? 1 : 0);
        };
        shown = count == 0 ? 0 : countedAt(last) - countedAt(first);
        if (shown > 0)
            firstShown = first;
    } else {
        for (qsizetype i = 0; i < count; ++i) {
            if (near(m_slots.at(i))) {
                ++shown;
                firstShown = std::min(firstShown, i);
            }
        }
    }
    if (focused >= 0) {
        if (!near(m_slots.at(focused)))
            ++shown;
        firstShown = std::min(firstShown, focused);
    }
    const int parts
        = count == 0 ? 0 : m_slots.constLast().counted + (m_slots.constLast().hasParts ? 1 : 0);

    // Only the slots whose state may have changed are touched: those found again, those
    // between the old and the new bounds, and the slots that held or hold the focus.
    const auto apply = [&](qsizetype i) {
        Found &found = m_slots[i];
        if (!found.hasParts)
            return;
        const bool isShown = i == focused || near(found);
        const bool isVisible = i >= firstShown;
        if (i < dirty && isShown == found.shown && isVisible == found.visible)
            return;
        found.shown = isShown;
        found.visible = isVisible;
        QQuickItem *block = m_blocks.items().at(i);
        const QList<QQuickItem *> blockParts = block->childItems();
        for (QQuickItem *part : blockParts)
            part->setVisible(isShown);
        block->setVisible(isVisible);
    };
    const auto applyBetween = [&](qsizetype from, qsizetype to) {
        if (from > to)
            std::swap(from, to);
        for (qsizetype i = from; i < std::min(to, dirty); ++i)
            apply(i);
    };
    if (m_whole || !ordered) {
        applyBetween(0, dirty);
    } else {
        applyBetween(std::min(m_first, count), first);
        applyBetween(std::min(m_last, count), last);
        applyBetween(std::min(m_firstShown, count), firstShown);
        if (m_focused >= 0 && m_focused < dirty)
            apply(m_focused);
        if (focused >= 0 && focused < dirty)
            apply(focused);
    }
    for (qsizetype i = dirty; i < count; ++i)
        apply(i);
    m_first = first;
    m_last = last;
    m_firstShown = firstShown;
    m_focused = focused;
    m_whole = !ordered;

    if (m_leading)
        m_leading->setHeight(firstShown > 0 ? m_slots.at(firstShown - 1).room : 0);
    const int hidden = parts - shown;
    if (hidden != m_hidden) {
        m_hidden = hidden;
        Q_EMIT hiddenChanged();
    }
}

} // namespace kestrove::ui::transcript
