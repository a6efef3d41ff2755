#include "TranscriptFollow.h"

#include <QQuickWindow>

namespace kestrove::ui::transcript {

void TranscriptFollow::setItems(TranscriptListModel *items)
{
    if (m_items == items)
        return;
    disconnect(m_tail);
    m_items = items;
    if (items)
        m_tail = connect(
            items, &TranscriptListModel::tailChanged, this, &TranscriptFollow::tailChanged);
    Q_EMIT itemsChanged();
}

void TranscriptFollow::setFollowing(bool following)
{
    if (m_following == following)
        return;
    m_following = following;
    Q_EMIT followingChanged();
}

void TranscriptFollow::ask()
{
    if (m_asked)
        return;
    m_asked = true;
    // A window that draws polishes its items before each frame, until none asks again: asked
    // while the list is laid out, the follow still comes before that frame is drawn.
    if (const QQuickWindow *shown = window(); shown && shown->isExposed()) {
        polish();
        return;
    }
    // Queued on this object: the list that owns it takes the call with it when it goes.
    QMetaObject::invokeMethod(this, &TranscriptFollow::send, Qt::QueuedConnection);
}

void TranscriptFollow::updatePolish()
{
    send();
}

void TranscriptFollow::itemChange(ItemChange change, const ItemChangeData &value)
{
    // A polish asked for in a window this item leaves is not run there: the follow asked for
    // is sent from the event loop instead.
    if (change == ItemSceneChange && m_asked)
        QMetaObject::invokeMethod(this, &TranscriptFollow::send, Qt::QueuedConnection);
    QQuickItem::itemChange(change, value);
}

void TranscriptFollow::send()
{
    // Sent once for all the asks before it: a polish and a queued call both asked for are
    // one follow (the window went away or came back in between).
    if (!m_asked)
        return;
    m_asked = false;
    Q_EMIT due();
}

void TranscriptFollow::tailChanged()
{
    if (m_following && m_items && m_items->entryCount() > 0)
        ask();
}

} // namespace kestrove::ui::transcript
