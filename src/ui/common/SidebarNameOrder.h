#pragma once

#include <QCollator>
#include <QString>

namespace kestrove::ui::sidebar {

// Project names in the file browser's order: case-insensitive, digit runs by value. The C
// locale ignores both, so it orders names as English does.
class SidebarNameOrder
{
public:
    SidebarNameOrder();
    bool before(const QString &a, const QString &b) const { return m_collator.compare(a, b) < 0; }
    // A key whose order is `before`'s: a long list is sorted by keys, each name read once.
    QCollatorSortKey sortKey(const QString &name) const { return m_collator.sortKey(name); }

private:
    QCollator m_collator;
};

} // namespace kestrove::ui::sidebar
