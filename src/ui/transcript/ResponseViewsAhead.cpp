#include "ResponseViewsAhead.h"

#include "ResponseBlockSlot.h"

#include <QHash>
#include <QQuickWindow>

#include <utility>

namespace kestrove::ui::transcript {

namespace {

// The views built ahead for each column that has any. (Main thread only, as the views.)
QHash<const QQuickItem *, ResponseViewsAhead *> &aheadOf()
{
    static QHash<const QQuickItem *, ResponseViewsAhead *> all;
    return all;
}

} // namespace

ResponseViewsAhead::ResponseViewsAhead(QQuickItem *column)
    : QObject(column)
    , m_column(column)
{
    m_dropLater.setSingleShot(true);
    m_dropLater.setInterval(keptMs);
    connect(&m_dropLater, &QTimer::timeout, this, &ResponseViewsAhead::drop);
}

ResponseViewsAhead::~ResponseViewsAhead()
{
    aheadOf().remove(m_column);
    disconnect(m_frame);
    drop();
}

ResponseViewsAhead *ResponseViewsAhead::of(QQuickItem *column, bool make)
{
    if (!column)
        return nullptr;
    auto &all = aheadOf();
    if (const auto found = all.constFind(column); found != all.cend())
        return *found;
    if (!make)
        return nullptr;
    // An object child of the column, so that it goes with it.
    auto *made = new ResponseViewsAhead(column);
    all.insert(column, made);
    return made;
}

QQuickItem *ResponseViewsAhead::take(QQmlComponent *component)
{
    if (!component || !m_prepared || m_preparedFrom != component)
        return nullptr;
    QQuickItem *item = m_prepared;
    m_prepared = nullptr;
    m_preparedFrom = nullptr;
    return item;
}

void ResponseViewsAhead::prepareAfterFrame(QQmlComponent *component, const ResponseBlockSlot *slot)
{
    // Kept while blocks are added; let go once none was for a while.
    m_dropLater.start();
    if (!component || !slot)
        return;
    m_component = component;
    m_width = slot->width();
    m_viewX = slot->viewX();
    if (m_prepared && m_preparedFrom == component)
        return;
    QQuickWindow *window = m_column->window();
    if (!window || m_frame)
        return;
    // Queued: after the frame, on this thread, whichever thread swapped it.
    m_frame = connect(window, &QQuickWindow::frameSwapped, this, &ResponseViewsAhead::prepare,
        Qt::QueuedConnection);
}

void ResponseViewsAhead::prepare()
{
    disconnect(std::exchange(m_frame, {}));
    if (!m_component || !m_column->window() || (m_prepared && m_preparedFrom == m_component))
        return;
    delete m_prepared;
    // The view reads this slot until one takes it: as wide and placed as the slot that asked.
    if (!m_standIn)
        m_standIn = new ResponseBlockSlot;
    m_standIn->setWidth(m_width);
    m_standIn->setViewX(m_viewX);
    QQuickItem *item = ResponseBlockSlot::beginPart(
        m_component, m_column, { { QStringLiteral("slot"), QVariant::fromValue(m_standIn) } });
    if (!item)
        return;
    item->setX(m_viewX);
    item->setWidth(m_width - m_viewX);
    m_component->completeCreate();
    m_prepared = item;
    m_preparedFrom = m_component;
}

void ResponseViewsAhead::drop()
{
    m_dropLater.stop();
    delete m_prepared;
    m_preparedFrom = nullptr;
    // (After the view, whose bindings read it.)
    delete std::exchange(m_standIn, nullptr);
}

} // namespace kestrove::ui::transcript
