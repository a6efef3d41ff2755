#include "Later.h"

#include <QMetaObject>
#include <QPointer>

namespace kestrove::ui::controls {

void Later::call(QObject *target, const QString &method)
{
    if (!target)
        return;
    const QPair<QObject *, QByteArray> key { target, method.toUtf8() };
    if (m_pending.contains(key))
        return;
    m_pending.insert(key);
    const QPointer<QObject> guard(target);
    QMetaObject::invokeMethod(
        this,
        [this, key, guard] {
            m_pending.remove(key);
            if (guard)
                QMetaObject::invokeMethod(guard.data(), key.second.constData());
        },
        Qt::QueuedConnection);
}

void Later::callWith(QObject *target, const QString &method, const QString &text)
{
    if (!target)
        return;
    const QByteArray name = method.toUtf8();
    // Queued on the target: a target deleted meanwhile takes the call with it. A C++ method
    // takes the text as text, a QML function as a variant.
    QMetaObject::invokeMethod(
        target,
        [target, name, text] {
            if (!QMetaObject::invokeMethod(target, name.constData(), Q_ARG(QString, text)))
                QMetaObject::invokeMethod(target, name.constData(), Q_ARG(QVariant, text));
        },
        Qt::QueuedConnection);
}

} // namespace kestrove::ui::controls
