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

private:
    QCollator m_collator;
};

} // namespace kestrove::ui::sidebar
