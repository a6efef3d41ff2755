#pragma once

#include "model/ChatEntryList.h"

#include <QObject>

namespace kestrove::engine {
class AppModel;
}

namespace kestrove::ui::transcript {

// Where a transcript's entries come from: a local conversation, or a task on a paired host.
// The list follows it row by row; only a change of conversation resets the list.
class TranscriptEntriesSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The shown conversation's entries, as they are now. A source that announces its
    // changes by `tailReplaced` is asked only when the conversation changes.
    virtual QList<model::ChatEntry> entries() const = 0;
    // The entries as far as they can be had without waiting: all of them (`*complete`
    // true), or while the conversation is still being read, its last `count` or more
    // (`*complete` false); `changed` follows once the rest can be had.
    virtual QList<model::ChatEntry> availableEntries(qsizetype count, bool *complete)
    {
        Q_UNUSED(count);
        *complete = true;
        return entries();
    }
    // Identifies the shown conversation; a change of it is a change of conversation.
    virtual QString conversationKey() const = 0;

Q_SIGNALS:
    // The entries or the conversation may have changed; the list compares from the end.
    void changed();
    // In the same conversation, the entries from `keep` on are now `tail`; the ones before
    // are unchanged. A source that knows what changed spares the list any comparison.
    void tailReplaced(qsizetype keep, const QList<model::ChatEntry> &tail);
};

// The selected local conversation of the application's model.
class ThreadEntriesSource final : public TranscriptEntriesSource
{
    Q_OBJECT
public:
    explicit ThreadEntriesSource(engine::AppModel &model, QObject *parent = nullptr);

    QList<model::ChatEntry> entries() const override;
    QList<model::ChatEntry> availableEntries(qsizetype count, bool *complete) override;
    QString conversationKey() const override;

private:
    engine::AppModel &m_model;
    // The stored transcript whose decoding is awaited (compared only, never read).
    const model::StoredEntries *m_awaited = nullptr;
};

} // namespace kestrove::ui::transcript
