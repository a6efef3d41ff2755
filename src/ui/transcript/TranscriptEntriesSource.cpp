/*
 * Supplies the transcript with the entries of the conversation selected in the app model and
 * raises `changed` when they may be different; nothing is cached, so both getters look the
 * selection up again on each call.
 */
#include "ui/transcript/TranscriptEntriesSource.h"

#include "engine/AppModel.h"

namespace kestrove::ui::transcript {

ThreadEntriesSource::ThreadEntriesSource(engine::AppModel &model, QObject *parent)
    : TranscriptEntriesSource(parent)
    , m_model(model)
{
    // A change confined to one conversation is named first; any other change of the list
    // may touch the selected conversation too.
    connect(&m_model, &engine::AppModel::threadChanged, this,
        [this](const QUuid &workspaceID, const QUuid &threadID) {
            const auto key = m_model.selectedKey();
            if (key && key->workspaceID == workspaceID && key->threadID == threadID)
                Q_EMIT changed();
        });
    connect(&m_model, &engine::AppModel::workspacesChanged, this, [this] {
        // A change made while changingThread() is set is left to the threadChanged handler above,
        // so work in another conversation does not reload this one.
        if (!m_model.changingThread())
            Q_EMIT changed();
    });
    connect(&m_model, &engine::AppModel::selectedThreadIDChanged, this,
        &TranscriptEntriesSource::changed);
    connect(&m_model, &engine::AppModel::selectedWorkspaceIDChanged, this,
        &TranscriptEntriesSource::changed);
}

QList<model::ChatEntry> ThreadEntriesSource::entries() const
{
    const auto key = m_model.selectedKey();
    const auto thread = key ? m_model.thread(*key) : std::nullopt;
    // An empty list stands both for no selection and for a selected key whose thread is not found.
    return thread ? thread->entries.list() : QList<model::ChatEntry>();
}

QString ThreadEntriesSource::conversationKey() const
{
    const auto key = m_model.selectedKey();
    // With nothing selected the key is empty; otherwise it joins both ids, workspace first.
    if (!key)
        return {};
    return key->workspaceID.toString(QUuid::WithoutBraces) + u'/'
        + key->threadID.toString(QUuid::WithoutBraces);
}

} // namespace kestrove::ui::transcript
