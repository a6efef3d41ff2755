#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;
class QQuickWindow;

namespace kestrove::ui::controls {

// Runs a view's method once the current changes are done, as `Qt.callLater` does (which the
// QML compiler here does not know as a method): `call(object, "method")` runs
// `object.method()` from the event loop, once however often it was asked for meanwhile,
// and not at all when the object is gone by then. `callWith(object, "method", text)` runs
// `object.method(text)` the same way, each time it is asked for. `beforeFrame(item,
// "method")` runs `item.method()` once as well, in the window's next polish pass when that
// comes first (so that what it moves is drawn in the same frame as the change that asked for
// it, e.g. a list scrolled after the layout that lengthened it), else from the event loop.
class Later : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE void call(QObject *target, const QString &method);
    Q_INVOKABLE static void callWith(QObject *target, const QString &method, const QString &text);
    Q_INVOKABLE void beforeFrame(QQuickItem *target, const QString &method);

private:
    using Call = QPair<QObject *, QByteArray>;
    // Runs `call` if it is still pending and its target still there.
    void run(const Call &call, const QPointer<QObject> &guard);

    QSet<Call> m_pending;
    QHash<QQuickWindow *, QPointer<QQuickItem>> m_polishers;
};

} // namespace kestrove::ui::controls
