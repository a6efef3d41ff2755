/*
 * Turns the remote model's state into the texts and flags of the detail pane, and the pane's
 * actions into envelopes or model calls. The model's signals lead to update, which builds screen,
 * header and permission request anew, compares them with the stored ones and signals only the
 * groups that differ. Most actions read the selection from the model at the moment of the call and
 * do nothing without one. They leave the stored header and request alone, so a pin or an answer
 * shows only after the model reports a change.
 */
#include "RemoteTaskPresenter.h"

#include "RemoteConversationMarkdown.h"
#include "RemoteDeferred.h"

#include "model/ProviderRegistry.h"
#include "platform/DesktopHandoff.h"
#include "platform/TerminalHandoff.h"
#include "remote/MacRemoteModel.h"

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteModel;
using kestrove::remote::RemoteEnvelope;

RemoteTaskPresenter::RemoteTaskPresenter(QObject *parent)
    : QObject(parent)
{
    // Without a model this stores the "pairing" screen and the fallback texts, so the getters have
    // values before setRemote is called.
    update();
}

void RemoteTaskPresenter::setRemote(MacRemoteModel *remote)
{
    if (remote == m_remote)
        return;
    // Without this the former model would go on triggering update here.
    if (m_remote)
        QObject::disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    if (m_remote) {
        RemoteNavigationRelease::attach(m_remote);
        connect(m_remote, &MacRemoteModel::snapshotChanged, this, &RemoteTaskPresenter::update);
        connect(
            m_remote, &MacRemoteModel::connectionStateChanged, this, &RemoteTaskPresenter::update);
        connect(m_remote, &MacRemoteModel::selectedWorkspaceIDChanged, this,
            &RemoteTaskPresenter::update);
        // Takes the longer way round, because the copy mark and the dialogs belong to the task
        // being left.
        connect(m_remote, &MacRemoteModel::selectedThreadIDChanged, this,
            &RemoteTaskPresenter::selectedThreadChanged);
        connect(m_remote, &MacRemoteModel::errorMessageChanged, this,
            &RemoteTaskPresenter::errorMessageChanged);
    }
    // Runs before remoteChanged, so a listener of that signal already reads the new model's
    // values. The error text is not stored here, so there is nothing to compare it with and its
    // signal is sent regardless.
    update();
    Q_EMIT remoteChanged();
    Q_EMIT errorMessageChanged();
}

QString RemoteTaskPresenter::errorMessage() const
{
    return m_remote ? m_remote->errorMessageText() : QString();
}

void RemoteTaskPresenter::update()
{
    // The conditional makes a temporary optional, which the reference keeps alive until the
    // function returns.
    const auto &snapshot = m_remote ? m_remote->snapshot() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;

    QString screen;
    // The snapshot is asked first, then the project. A selected project without a selected task
    // still gives "task", with the header's fallback title.
    if (!snapshot)
        screen = QStringLiteral("pairing");
    else if (!workspace)
        screen = QStringLiteral("emptyHost");
    else
        screen = QStringLiteral("task");
    const QString host = snapshot ? snapshot->hostName : QStringLiteral("the host");
    const QString detail = QStringLiteral("Open a project on ") + host
        + QStringLiteral(" and it will appear here automatically.");
    // Both values share one signal, so a renamed host announces itself even when the screen stays
    // the same.
    if (screen != m_screen || detail != m_emptyHostDetail) {
        m_screen = screen;
        m_emptyHostDetail = detail;
        Q_EMIT screenChanged();
    }

    Header header;
    header.hasTask = thread.has_value();
    header.hasTaskAndProject = thread && workspace;
    header.title = thread ? thread->title : QStringLiteral("Host task");
    // Any other mode, a missing one or no task at all counts as shared, which decides the subtitle
    // and moveEnabled.
    header.isolated = thread && thread->workspaceMode == QStringLiteral("isolated");
    header.subtitle = header.isolated ? QStringLiteral("Isolated worktree")
                                      : QStringLiteral("Shared workspace");
    header.routingReason = snapshot ? snapshot->routingReason.value_or(QString()) : QString();
    // The clamp works on the 64-bit value before it is narrowed: a missing count or -2 gives 0,
    // and 3 stays 3.
    header.checkpointCount
        = thread ? int(std::max<qint64>(0, thread->checkpointCount.value_or(0))) : 0;
    // Kept in the header so that hostIdle and moveEnabled are announced with headerChanged when
    // the host starts or stops working.
    header.working = m_remote && m_remote->isHostWorking();
    header.menuEnabled = m_remote && m_remote->isConnected() && thread;
    header.pinned = thread && thread->isPinned.value_or(false);
    if (!(header == m_header)) {
        m_header = header;
        Q_EMIT headerChanged();
    }

    Permission permission;
    // Without a pending request the fresh Permission stays at its defaults, which is how an
    // answered request leaves the pane.
    if (snapshot && snapshot->permission) {
        permission.present = true;
        permission.requestID = snapshot->permission->requestID;
        permission.title = snapshot->permission->title;
        permission.detail = snapshot->permission->detail;
        // A remote client may only allow once or reject.
        for (const auto &option : snapshot->permission->options) {
            // Allowing needs the exact kind, rejecting only the prefix: "allow_always" is dropped,
            // while "reject_once" becomes a button with allow false.
            const bool allow = option.kind == QStringLiteral("allow_once");
            if (!allow && !option.kind.startsWith(QStringLiteral("reject")))
                continue;
            permission.buttons.append({ option.id, option.name, allow });
        }
    }
    // The request's id takes part in the comparison, so a second request with the same wording is
    // still announced.
    if (!(permission == m_permission)) {
        m_permission = permission;
        Q_EMIT permissionChanged();
    }
}

// Clears what referred to the task selected before. rename and deleteTask act on the current
// selection, so a dialog left open would hit the newly selected task.
void RemoteTaskPresenter::selectedThreadChanged()
{
    // A reset still scheduled for this mark later finds it cleared and does nothing.
    if (m_copied) {
        m_copied = false;
        Q_EMIT copiedChanged();
    }
    setRenaming(false);
    setConfirmingDelete(false);
    update();
}

void RemoteTaskPresenter::refresh()
{
    if (m_remote)
        m_remote->send(RemoteEnvelope::make(QStringLiteral("refresh")));
}

void RemoteTaskPresenter::dismissError()
{
    if (m_remote)
        m_remote->setErrorMessage({});
}

QList<HandoffProviderRow> RemoteTaskPresenter::handoffProviders()
{
    QList<HandoffProviderRow> list;
    for (const auto provider : model::allCases<model::AgentProvider>()) {
        list.append({ model::rawValue(provider),
            model::ProviderRegistry::descriptor(provider).shortLabel });
    }
    return list;
}

QString RemoteTaskPresenter::conversationMarkdown() const
{
    // The project is optional here: a task whose project is not found is still rendered, without a
    // project name.
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    if (!thread)
        return {};
    const auto workspace = m_remote->selectedWorkspace();
    return RemoteConversationMarkdown::render(
        workspace ? std::optional<QString>(workspace->name) : std::nullopt, *thread);
}

void RemoteTaskPresenter::copyConversation()
{
    if (!m_remote || !m_remote->selectedThread())
        return;
    platform::Clipboard::shared().setText(conversationMarkdown());
    m_copied = true;
    Q_EMIT copiedChanged();
    // Every copy resets the mark on its own schedule, also after a later copy.
    QPointer<RemoteTaskPresenter> self(this);
    // With copies at 0 and 1000 ms the mark goes at 1500 ms, and the callback at 2500 ms finds
    // nothing to clear. The guarded pointer covers a presenter destroyed before the callback runs.
    RemoteDeferred::schedule(kCopiedResetMs, this, [self] {
        if (!self || !self->m_copied)
            return;
        self->m_copied = false;
        Q_EMIT self->copiedChanged();
    });
}

void RemoteTaskPresenter::shareConversation()
{
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    if (!thread)
        return;
    // A refusal is reported through the model, the same place errorMessage reads from.
    if (!platform::DesktopHandoff::shared().share(thread->title, conversationMarkdown()))
        m_remote->setErrorMessage(platform::DesktopHandoff::shareRefusedMessage());
}

void RemoteTaskPresenter::togglePin()
{
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    if (!thread || !workspace)
        return;
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("set_thread_pinned"));
    envelope.workspaceID = workspace->id;
    envelope.threadID = thread->id;
    // Sends the wanted state rather than a request to flip it; a task with no pin value counts as
    // unpinned, so the first call sends true.
    envelope.isPinned = !thread->isPinned.value_or(false);
    m_remote->send(envelope);
}

void RemoteTaskPresenter::setRenaming(bool renaming)
{
    // An unchanged value sends no signal, so a dialog that writes back the state it was just given
    // does not set off another round.
    if (renaming == m_renaming)
        return;
    m_renaming = renaming;
    Q_EMIT dialogsChanged();
}

void RemoteTaskPresenter::setRenameTitle(const QString &title)
{
    if (title == m_renameTitle)
        return;
    m_renameTitle = title;
    Q_EMIT renameTitleChanged();
}

void RemoteTaskPresenter::setConfirmingDelete(bool confirming)
{
    if (confirming == m_confirmingDelete)
        return;
    m_confirmingDelete = confirming;
    Q_EMIT dialogsChanged();
}

void RemoteTaskPresenter::beginRename()
{
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    if (!thread)
        return;
    // Filled in before the dialog opens, so the field already holds the current title when
    // dialogsChanged arrives.
    setRenameTitle(thread->title);
    setRenaming(true);
}

void RemoteTaskPresenter::rename()
{
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    // A title of blanks sends nothing, yet the dialog closes below all the same. Trimming serves
    // only this check: the model gets the title as typed.
    if (thread && workspace && canRename())
        m_remote->renameThread(thread->id, workspace->id, m_renameTitle);
    setRenaming(false);
}

void RemoteTaskPresenter::archive()
{
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    if (thread && workspace)
        m_remote->setThreadArchived(true, thread->id, workspace->id);
}

void RemoteTaskPresenter::beginDelete()
{
    if (m_remote && m_remote->selectedThread())
        setConfirmingDelete(true);
}

void RemoteTaskPresenter::deleteTask()
{
    // Both are taken before the dialog closes, because dialogsChanged runs listeners that could
    // move the selection, and the deletion must name the task that was selected on entry.
    const auto thread = m_remote ? m_remote->selectedThread() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    setConfirmingDelete(false);
    if (!thread || !workspace)
        return;
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("delete_thread"));
    envelope.workspaceID = workspace->id;
    envelope.threadID = thread->id;
    m_remote->send(envelope);
}

void RemoteTaskPresenter::createCheckpoint()
{
    if (m_remote)
        m_remote->createCheckpoint();
}

void RemoteTaskPresenter::moveToIsolatedWorktree()
{
    if (m_remote)
        m_remote->setTaskWorkspaceMode(model::TaskWorkspaceMode::isolated);
}

void RemoteTaskPresenter::handoff(const QString &provider, const QString &scope)
{
    // A name that matches no provider ends the call without a message.
    const auto chosen = model::fromRawValue<model::AgentProvider>(provider);
    if (!m_remote || !chosen)
        return;
    // Every scope other than "continue_task", an empty one included, is handled as the next
    // message only.
    m_remote->handoff(*chosen,
        scope == QStringLiteral("continue_task")
            ? kestrove::remote::ProviderHandoffScope::continueTask
            : kestrove::remote::ProviderHandoffScope::nextMessage);
}

void RemoteTaskPresenter::respondToPermission(const QString &optionID)
{
    if (!m_remote || !m_permission.present)
        return;
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("permission_response"));
    // The id comes from the request last shown, so the answer names the one the user saw. The
    // stored request stays until update finds it gone from the snapshot.
    envelope.requestID = m_permission.requestID;
    envelope.optionID = optionID;
    m_remote->send(envelope);
}

} // namespace kestrove::ui::remote
