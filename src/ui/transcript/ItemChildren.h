#pragma once

#include <QHash>
#include <QList>
#include <QQuickItem>

#include <algorithm>

namespace kestrove::ui::transcript {

// An item's children as last taken, and each one's index: what follows a column's children
// takes them again after each change and works again only from the first one that differs.
class ItemChildren
{
public:
    // Takes `children`; gives the index of the first one that differs from those taken before
    // (a child added, removed or moved there), or -1 when they are the same list. A child that
    // left may be gone: its pointer is only compared, never followed.
    qsizetype take(const QList<QQuickItem *> &children)
    {
        // The list held here shares the item's until the item changes its children.
        if (children.size() == m_items.size() && children.constData() == m_items.constData())
            return -1;
        const qsizetype from
            = std::mismatch(m_items.cbegin(), m_items.cend(), children.cbegin(), children.cend())
                  .first
            - m_items.cbegin();
        for (qsizetype i = from; i < m_items.size(); ++i)
            m_index.remove(m_items.at(i));
        for (qsizetype i = from; i < children.size(); ++i)
            m_index.insert(children.at(i), i);
        m_items = children;
        return from;
    }

    const QList<QQuickItem *> &items() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    // The index of `child` among those taken, or -1.
    qsizetype indexOf(const QQuickItem *child) const { return m_index.value(child, -1); }
    void clear()
    {
        m_items.clear();
        m_index.clear();
    }

private:
    QList<QQuickItem *> m_items;
    QHash<const QQuickItem *, qsizetype> m_index;
};

} // namespace kestrove::ui::transcript
