#pragma once

#include <QByteArray>
#include <QCollator>
#include <QString>
#include <QStringView>

#include <optional>
#include <string>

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
    // The same order's key made without the collator, for a name of ASCII letters, digits,
    // spaces and common punctuation where the language orders these as English does; none
    // for any other name. Plain keys compare bytewise, and only with each other: a list is
    // sorted by plain keys when every name has one. (The collator takes some thousand
    // instructions a name, and a host lists thousands of projects.) `group` leads the key:
    // names of a lower group come first.
    std::optional<QByteArray> plainKey(QStringView name, char group = 0) const;
    // The plain key appended to `keys` (many names' keys in one buffer); false, leaving
    // `keys` as it was, for a name without one.
    bool appendPlainKey(QStringView name, char group, std::string &keys) const;

private:
    QCollator m_collator;
    bool m_plain = false;
};

} // namespace kestrove::ui::sidebar
