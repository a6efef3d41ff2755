#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QVariantList>

#include <functional>

namespace kestrove::ui::remote {

// Announces a snapshot to the views only when it changes what they show: every property
// that `signal` notifies is read and compared with what the views read last, so that a
// snapshot about another task re-evaluates none of their bindings. Any other emission of
// the signal forgets the values read, so the next snapshot announces itself again.
class RemoteChangeGate
{
public:
    template <typename Object, typename Owner>
    RemoteChangeGate(Object *object, void (Owner::*signal)())
        : m_object(object)
    {
        const QMetaMethod method = QMetaMethod::fromSignal(signal);
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            if (meta->property(i).notifySignalIndex() == method.methodIndex())
                m_properties.append(meta->property(i));
        }
        m_emit = [object, signal] { Q_EMIT(object->*signal)(); };
        m_forget = QObject::connect(object, signal, object, [this] { m_known = false; });
    }
    ~RemoteChangeGate() { QObject::disconnect(m_forget); }
    RemoteChangeGate(const RemoteChangeGate &) = delete;
    RemoteChangeGate &operator=(const RemoteChangeGate &) = delete;

    // Emits the signal when a notified property reads differently from the last time (or
    // a value cannot be compared).
    void emitIfChanged()
    {
        QVariantList values;
        values.reserve(m_properties.size());
        for (const QMetaProperty &property : std::as_const(m_properties))
            values.append(property.read(m_object));
        if (m_known && values == m_values)
            return;
        m_emit();
        m_values = std::move(values);
        m_known = true;
    }

private:
    QObject *m_object;
    QList<QMetaProperty> m_properties;
    std::function<void()> m_emit;
    QMetaObject::Connection m_forget;
    QVariantList m_values;
    bool m_known = false;
};

} // namespace kestrove::ui::remote
