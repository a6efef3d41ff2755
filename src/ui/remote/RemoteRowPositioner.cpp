#include "ui/remote/RemoteRowPositioner.h"

namespace kestrove::ui::remote {

namespace {

// ListView.Contain.
constexpr int kContain = 4;

} // namespace

RemoteRowPositioner::RemoteRowPositioner(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void RemoteRowPositioner::setView(QQuickItem *view)
{
    if (view == m_view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
    if (m_pending)
        polish();
}

void RemoteRowPositioner::setRows(RemoteSidebarListModel *rows)
{
    if (rows == m_rows)
        return;
    m_rows = rows;
    Q_EMIT rowsChanged();
    if (m_pending)
        polish();
}

void RemoteRowPositioner::bringSelectedIntoView()
{
    m_pending = true;
    polish();
}

void RemoteRowPositioner::updatePolish()
{
    if (!m_pending || !m_view || !m_rows)
        return;
    // A list its layout has not sized yet (just shown) would bring the row to its top edge:
    // the row waits for the list's height, which comes in the same round of layouts.
    if (m_view->height() <= 0) {
        if (!m_sized) {
            m_sized = connect(m_view, &QQuickItem::heightChanged, this, [this] {
                disconnect(m_sized);
                m_sized = {};
                polish();
            });
        }
        return;
    }
    m_pending = false;
    if (const int row = m_rows->selectedRow(); row >= 0)
        QMetaObject::invokeMethod(
            m_view, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kContain));
}

} // namespace kestrove::ui::remote
