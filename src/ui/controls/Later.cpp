#include "Later.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <utility>

namespace kestrove::ui::controls {

namespace {

// An item of no size in the window's content that runs what it was handed when the window
// polishes it: a polish asked for during the window's polish pass (a view's layout) is done
// in that same pass, before the frame is synchronised and drawn.
class FramePolisher : public QQuickItem
{
public:
    using QQuickItem::QQuickItem;
    void add(std::function<void()> call)
    {
        m_calls.append(std::move(call));
        polish();
    }

protected:
    void updatePolish() override
    {
        const auto calls = std::exchange(m_calls, {});
        for (const auto &call : calls)
            call();
    }

private:
    QList<std::function<void()>> m_calls;
};

} // namespace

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

void Later::run(const Call &call, const QPointer<QObject> &guard)
{
    if (!m_pending.remove(call))
        return;
    if (guard)
        QMetaObject::invokeMethod(guard.data(), call.second.constData());
}

void Later::beforeFrame(QQuickItem *target, const QString &method)
{
    if (!target)
        return;
    const Call key { target, method.toUtf8() };
    if (m_pending.contains(key))
        return;
    m_pending.insert(key);
    const QPointer<QObject> guard(target);
    // Whichever comes first: the event loop's next turn, or the window's next polish pass.
    QMetaObject::invokeMethod(
        this, [this, key, guard] { run(key, guard); }, Qt::QueuedConnection);
    QQuickWindow *window = target->window();
    if (!window)
        return;
    QPointer<QQuickItem> &polisher = m_polishers[window];
    if (!polisher) {
        polisher = new FramePolisher(window->contentItem());
        connect(window, &QObject::destroyed, this, [this, window] { m_polishers.remove(window); });
    }
    const QPointer<Later> self(this);
    static_cast<FramePolisher *>(polisher.data())->add([self, key, guard] {
        if (self)
            self->run(key, guard);
    });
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
