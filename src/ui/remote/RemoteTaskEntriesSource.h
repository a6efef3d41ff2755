#pragma once

#include "remote/wire/RemoteSnapshot.h"
#include "ui/common/TranscriptEntriesSource.h"

#include "remote/MacRemoteModel.h"

#include <QPointer>

namespace kestrove::ui::remote {

// The entries of the host task selected in the remote model. A snapshot is compared with
// the last one from the end of the shown task only: a snapshot that leaves the task alone
// announces nothing, a changed tail is converted and announced alone, and only another
// task (or none) is a change of conversation.
class RemoteTaskEntriesSource final : public transcript::TranscriptEntriesSource
{
    Q_OBJECT
public:
    explicit RemoteTaskEntriesSource(
        kestrove::remote::MacRemoteModel *remote, QObject *parent = nullptr);

    QList<model::ChatEntry> entries() const override;
    QString conversationKey() const override { return m_key; }

    // How many host entries were converted to rows' entries (tests of the tail rule).
    qsizetype conversions() const { return m_conversions; }

private:
    void update();
    static void release(QList<kestrove::remote::RemoteChatEntry> entries);
    const kestrove::remote::RemoteThread *shownThread() const;

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QString m_key;
    // The shown task's host entries as last seen, and for each position the number of
    // known-kind entries before it (the last element counts them all).
    QList<kestrove::remote::RemoteChatEntry> m_raw;
    QList<qsizetype> m_before { 0 };
    mutable qsizetype m_conversions = 0;
};

} // namespace kestrove::ui::remote
