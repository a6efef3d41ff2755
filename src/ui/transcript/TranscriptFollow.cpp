#include "TranscriptFollow.h"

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
    // Queued on this object: the list that owns it takes the call with it when it goes.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_asked = false;
            Q_EMIT due();
        },
        Qt::QueuedConnection);
}

void TranscriptFollow::tailChanged()
{
    if (m_following && m_items && m_items->entryCount() > 0)
        ask();
}

} // namespace kestrove::ui::transcript
