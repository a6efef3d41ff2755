/*
 * Fills the shared queue panel with the prompts of the selected host task. A new snapshot or a
 * change of selection leads to refresh(), which rebuilds the wanted rows from the model and passes
 * them to applyRows. The actions go the other way, straight to the model, and do nothing without
 * one.
 */
#include "ui/remote/RemotePromptQueueModel.h"

#include "remote/MacRemoteModel.h"
#include "ui/common/ComposerText.h"
#include "ui/remote/RemoteSelection.h"

namespace kestrove::ui::remote {

// Static because the constructor calls it to build the base class's argument, before this object's
// own members exist.
composer::PromptQueueModel::Look RemotePromptQueueModel::hostLook()
{
    Look look;
    look.collapsible = true;
    look.headerSymbol = QStringLiteral("text.badge.plus");
    look.rowSymbol = QStringLiteral("clock");
    look.runNextTitle = QStringLiteral("Run next now");
    look.clearTitle = QStringLiteral("Clear queue");
    look.previewLines = 2;
    look.rowLimit = -1;
    look.runNextWhileBusy = true;
    look.wholeText = true;
    // Goes with the empty moveToFront override: the panel must not offer an action that does
    // nothing here.
    look.offersMoveToFront = false;
    return look;
}

RemotePromptQueueModel::RemotePromptQueueModel(QObject *parent)
    : PromptQueueModel(hostLook(), parent)
{
}

void RemotePromptQueueModel::setRemote(kestrove::remote::MacRemoteModel *remote)
{
    if (m_remote == remote)
        return;
    // Drops every connection from the old model to this object, so its later snapshots can't
    // refresh the queue.
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    if (m_remote) {
        using kestrove::remote::MacRemoteModel;
        connect(m_remote, &MacRemoteModel::snapshotChanged, this, &RemotePromptQueueModel::refresh);
        connect(m_remote, &MacRemoteModel::selectedThreadIDChanged, this,
            &RemotePromptQueueModel::refresh);
        connect(m_remote, &MacRemoteModel::selectedWorkspaceIDChanged, this,
            &RemotePromptQueueModel::refresh);
    }
    // Runs for a null model too, so the old model's prompts don't stay listed.
    refresh();
}

QString RemotePromptQueueModel::header() const
{
    return composer::ComposerText::queuedTasks(total());
}

void RemotePromptQueueModel::refresh()
{
    // Stays empty without a model or a selected task, and applying it then clears the panel.
    QList<Row> wanted;
    if (m_remote) {
        if (const auto *thread = selectedThreadIn(*m_remote)) {
            wanted.reserve(thread->queuedPrompts.size());
            for (const auto &prompt : thread->queuedPrompts)
                wanted.append({ prompt.id, prompt.text });
        }
    }
    // No prompt is held back, so the total is the number of rows: three queued prompts give three
    // rows and a total of 3.
    const int total = int(wanted.size());
    applyRows(wanted, total, m_remote && m_remote->isHostWorking());
}

void RemotePromptQueueModel::runNext()
{
    // No id is passed, so the model decides which prompt runs, whereas remove() names its prompt.
    if (m_remote)
        m_remote->runNextQueuedPrompt();
}

void RemotePromptQueueModel::clear()
{
    if (m_remote)
        m_remote->clearQueuedPrompts();
}

void RemotePromptQueueModel::remove(const QString &promptID)
{
    if (m_remote)
        m_remote->removeQueuedPrompt(promptID);
}

} // namespace kestrove::ui::remote
