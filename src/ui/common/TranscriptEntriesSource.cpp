#include "ui/common/TranscriptEntriesSource.h"

#include "engine/AppModel.h"
#include "model/StoredListReader.h"

namespace kestrove::ui::transcript {

ThreadEntriesSource::ThreadEntriesSource(engine::AppModel &model, QObject *parent)
    : TranscriptEntriesSource(parent)
    , m_model(model)
{
    // A change of the shown conversation's transcript names it; rows streamed one by one
    // reach the list directly. Any change of the list's shape may replace the conversation.
    connect(&m_model, &engine::AppModel::threadEntriesChanged, this,
        [this](const QUuid &workspaceID, const QUuid &threadID) {
            if (m_model.selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
                Q_EMIT changed();
        });
    connect(
        &m_model, &engine::AppModel::workspacesChanged, this, &TranscriptEntriesSource::changed);
    connect(&m_model, &engine::AppModel::selectedThreadIDChanged, this,
        &TranscriptEntriesSource::changed);
    connect(&m_model, &engine::AppModel::selectedWorkspaceIDChanged, this,
        &TranscriptEntriesSource::changed);
}

QList<model::ChatEntry> ThreadEntriesSource::entries() const
{
    const auto key = m_model.selectedKey();
    const auto thread = key ? m_model.thread(*key) : std::nullopt;
    return thread ? thread->entries.list() : QList<model::ChatEntry>();
}

QList<model::ChatEntry> ThreadEntriesSource::availableEntries(qsizetype count, bool *complete)
{
    *complete = true;
    const auto key = m_model.selectedKey();
    const auto thread = key ? m_model.thread(*key) : std::nullopt;
    if (!thread)
        return {};
    // A stored transcript is decoded on the pool when it is selected; meanwhile its last
    // entries are read from the end of its bytes, so the first screen does not wait for
    // the whole, and the rest is announced once it can be had.
    const model::StoredEntries *stored = thread->entries.stored();
    if (stored && !stored->isDecoded()) {
        if (auto last = model::storedlist::lastEntries(*stored, count)) {
            if (m_awaited != stored) {
                m_awaited = stored;
                model::storedlist::decodeInBackground(thread->entries, this, [this, stored] {
                    if (m_awaited == stored) {
                        m_awaited = nullptr;
                        Q_EMIT changed();
                    }
                });
            }
            *complete = stored->isDecoded();
            return *complete ? thread->entries.list() : std::move(*last);
        }
    }
    return thread->entries.list();
}

QString ThreadEntriesSource::conversationKey() const
{
    const auto key = m_model.selectedKey();
    if (!key)
        return {};
    return key->workspaceID.toString(QUuid::WithoutBraces) + u'/'
        + key->threadID.toString(QUuid::WithoutBraces);
}

} // namespace kestrove::ui::transcript
