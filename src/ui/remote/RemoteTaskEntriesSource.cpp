#include "RemoteTaskEntriesSource.h"

#include "remote/MacRemoteModel.h"

#include <QThreadPool>

#include <utility>

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteModel;
using kestrove::remote::RemoteChatEntry;
using kestrove::remote::RemoteThread;

RemoteTaskEntriesSource::RemoteTaskEntriesSource(MacRemoteModel *remote, QObject *parent)
    : TranscriptEntriesSource(parent)
    , m_remote(remote)
{
    if (m_remote) {
        connect(m_remote, &MacRemoteModel::snapshotChanged, this, &RemoteTaskEntriesSource::update);
        connect(m_remote, &MacRemoteModel::selectedWorkspaceIDChanged, this,
            &RemoteTaskEntriesSource::update);
        connect(m_remote, &MacRemoteModel::selectedThreadIDChanged, this,
            &RemoteTaskEntriesSource::update);
    }
    update();
}

const RemoteThread *RemoteTaskEntriesSource::shownThread() const
{
    if (!m_remote || !m_remote->snapshot() || !m_remote->selectedWorkspaceID()
        || !m_remote->selectedThreadID())
        return nullptr;
    for (const auto &workspace : m_remote->snapshot()->workspaces) {
        if (workspace.id != *m_remote->selectedWorkspaceID())
            continue;
        for (const auto &thread : workspace.threads) {
            if (thread.id == *m_remote->selectedThreadID())
                return &thread;
        }
        return nullptr;
    }
    return nullptr;
}

QList<model::ChatEntry> RemoteTaskEntriesSource::entries() const
{
    QList<model::ChatEntry> list;
    list.reserve(m_before.constLast());
    for (const RemoteChatEntry &remote : m_raw) {
        ++m_conversions;
        if (auto entry = MacRemoteModel::chatEntry(remote))
            list.append(std::move(*entry));
    }
    return list;
}

void RemoteTaskEntriesSource::release(QList<RemoteChatEntry> entries)
{
    if (!entries.isEmpty())
        QThreadPool::globalInstance()->start([previous = std::move(entries)] {});
}

void RemoteTaskEntriesSource::update()
{
    const RemoteThread *thread = shownThread();
    const QString key = thread ? *m_remote->selectedWorkspaceID() + u'/' + thread->id : QString();
    const QList<RemoteChatEntry> raw = thread ? thread->entries : QList<RemoteChatEntry>();
    if (key != m_key) {
        m_key = key;
        release(std::exchange(m_raw, raw));
        m_before.resize(1);
        m_before.reserve(raw.size() + 1);
        for (const RemoteChatEntry &entry : raw) {
            const bool known = model::fromRawValue<model::ChatEntryKind>(entry.kind).has_value();
            m_before.append(m_before.constLast() + (known ? 1 : 0));
        }
        Q_EMIT changed();
        return;
    }
    if (raw.constData() == m_raw.constData() && raw.size() == m_raw.size())
        return;
    // The first host entry that differs, found from the end: everything before the last
    // equal position is taken as unchanged.
    const qsizetype common = std::min(raw.size(), m_raw.size());
    qsizetype first = common;
    for (qsizetype i = common - 1; i >= 0; --i) {
        if (raw.at(i) == m_raw.at(i))
            break;
        first = i;
    }
    // Every snapshot arrives decoded afresh, so the entries seen last may be the only copy
    // left, and freeing thousands of them is what a snapshot would cost this thread: equal
    // entries keep the list seen last, and a replaced list is let go on a worker thread.
    if (first == raw.size() && m_before.size() == raw.size() + 1)
        return;
    release(std::exchange(m_raw, raw));
    m_before.resize(first + 1);
    QList<model::ChatEntry> tail;
    for (qsizetype i = first; i < raw.size(); ++i) {
        ++m_conversions;
        auto entry = MacRemoteModel::chatEntry(raw.at(i));
        m_before.append(m_before.constLast() + (entry ? 1 : 0));
        if (entry)
            tail.append(std::move(*entry));
    }
    Q_EMIT tailReplaced(m_before.at(first), tail);
}

} // namespace kestrove::ui::remote
