#pragma once

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// Runs a view's method once the current changes are done, as `Qt.callLater` does (which the
// QML compiler here does not know as a method): `call(object, "method")` runs
// `object.method()` from the event loop, once however often it was asked for meanwhile,
// and not at all when the object is gone by then. `callWith(object, "method", text)` runs
// `object.method(text)` the same way, each time it is asked for.
class Later : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void call(QObject *target, const QString &method);
    Q_INVOKABLE static void callWith(QObject *target, const QString &method, const QString &text);

private:
    QSet<QPair<QObject *, QByteArray>> m_pending;
};

} // namespace kestrove::ui::controls
