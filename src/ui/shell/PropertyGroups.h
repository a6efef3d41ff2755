#pragma once

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QVariantList>

namespace kestrove::ui::shell {

// Announces a presenter's derived properties group by group: a group is the properties
// that share one NOTIFY signal, and its signal goes out only when one of its values reads
// differently than at the last look. An upstream change that leaves a group as it was
// (a streamed chunk, for most of the window) wakes none of its bindings.
class PropertyGroups
{
public:
    // The groups of `owner` named by their signals; reads every value once, announcing nothing.
    PropertyGroups(QObject &owner, const QList<QMetaMethod> &groupSignals);

    // Reads every group again and emits the signal of each that changed.
    void refresh();

private:
    struct Group
    {
        QMetaMethod signal;
        QList<QMetaProperty> properties;
        QVariantList values;
    };

    QVariantList read(const Group &group) const;

    QObject &m_owner;
    QList<Group> m_groups;
};

} // namespace kestrove::ui::shell
