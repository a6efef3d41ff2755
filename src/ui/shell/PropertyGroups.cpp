/*
 * Sorts the owner's properties by NOTIFY signal through Qt's meta-object data at construction,
 * then lets refresh() compare fresh values with the kept ones, list against list.
 */
#include "ui/shell/PropertyGroups.h"

#include <QMetaObject>

namespace kestrove::ui::shell {

PropertyGroups::PropertyGroups(QObject &owner, const QList<QMetaMethod> &groupSignals)
    : m_owner(owner)
{
    const QMetaObject *meta = owner.metaObject();
    for (const QMetaMethod &signal : groupSignals) {
        Group group;
        group.signal = signal;
        // Starting at propertyOffset() leaves out inherited properties, so only those the owner's
        // own class declares are grouped.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal() && property.notifySignalIndex() == signal.methodIndex())
                group.properties.append(property);
        }
        Q_ASSERT(!group.properties.isEmpty());
        group.values = read(group);
        m_groups.append(std::move(group));
    }
}

QVariantList PropertyGroups::read(const Group &group) const
{
    QVariantList values;
    values.reserve(group.properties.size());
    for (const QMetaProperty &property : group.properties)
        values.append(property.read(&m_owner));
    return values;
}

void PropertyGroups::refresh()
{
    for (Group &group : m_groups) {
        QVariantList values = read(group);
        if (values == group.values)
            continue;
        // Stored before the signal goes out, so a handler that calls refresh() again finds this
        // group unchanged unless a value has moved since.
        group.values = std::move(values);
        group.signal.invoke(&m_owner, Qt::DirectConnection);
    }
}

} // namespace kestrove::ui::shell
