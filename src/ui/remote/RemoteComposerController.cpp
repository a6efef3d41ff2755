/*
 * Drives the composer that sends prompts to a host through MacRemoteModel. The remote keeps the
 * drafts, attachments and snapshot; this class holds the field's text and the thread and workspace
 * ids that text was loaded for. A selection change therefore first saves under the remembered ids
 * and then loads the new draft. Titles, symbols and enabled states are computed on each read from
 * the remote and its snapshot, and stateChanged tells the views to read them again. User actions
 * are forwarded to the remote, and most do nothing without one.
 */
#include "ui/remote/RemoteComposerController.h"

#include "engine/AppModel.h"
#include "model/GrokPermissionMode.h"
#include "model/TaskWorkflowMode.h"
#include "platform/SpeechDictationController.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/ComposerText.h"
#include "ui/remote/RemoteSelection.h"

#include <QCoreApplication>
#include <QDir>

namespace kestrove::ui::remote {

using composer::ComposerText::checked;
using kestrove::remote::MacRemoteModel;

RemoteComposerController::RemoteComposerController(QObject *parent)
    : composer::ComposerInput(parent)
{
    // The last chance to keep what the field holds: the application is quitting.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &RemoteComposerController::persistDraft);
    connect(&m_attachments, &RemoteAttachmentListModel::countChanged, this,
        &RemoteComposerController::stateChanged);
    // An upload that finishes or fails changes whether the prompt can go.
    connect(&m_attachments, &QAbstractItemModel::dataChanged, this,
        &RemoteComposerController::stateChanged);
    connect(&m_queue, &composer::PromptQueueModel::queueChanged, this,
        &RemoteComposerController::stateChanged);
}

RemoteComposerController::~RemoteComposerController()
{
    // Destroyed while still shown, the controller saves its draft and ends dictation here, as
    // hiding it would have done.
    if (m_visible)
        disappear();
}

kestrove::remote::MacRemoteModel *RemoteComposerController::remote() const
{
    return m_remote;
}

void RemoteComposerController::setRemote(kestrove::remote::MacRemoteModel *remote)
{
    if (remote == m_remote)
        return;
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    m_attachments.setRemote(remote);
    m_queue.setRemote(remote);
    m_runControls.setRemote(remote);
    if (m_remote) {
        connect(m_remote, &MacRemoteModel::selectedThreadIDChanged, this,
            &RemoteComposerController::onThreadSelectionChanged);
        connect(m_remote, &MacRemoteModel::selectedWorkspaceIDChanged, this,
            &RemoteComposerController::onWorkspaceSelectionChanged);
        connect(m_remote, &MacRemoteModel::connectionStateChanged, this,
            &RemoteComposerController::stateChanged);
        connect(m_remote, &MacRemoteModel::snapshotChanged, this, [this] {
            // The sheet follows the selection; with nothing to edit it closes.
            if (m_showProjectInstructions && !editableWorkspace())
                setShowProjectInstructions(false);
            // Snapshots also arrive for changes that this composer does not show, so they pass
            // through the gate instead of emitting directly like the connections above.
            m_stateGate.emitIfChanged();
        });
    }
    // A hidden composer waits: appear() loads the draft when it is shown.
    if (m_visible)
        loadSelectedDraft();
    Q_EMIT remoteChanged();
    Q_EMIT stateChanged();
}

engine::AppModel *RemoteComposerController::model() const
{
    return m_model;
}

void RemoteComposerController::setModel(engine::AppModel *model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &engine::AppModel::focusComposerRequested, this, [this] {
            // The request is for whichever composer is in use; without a selected remote thread
            // this one leaves the focus alone.
            if (m_remote && selectedThreadIn(*m_remote))
                Q_EMIT focusRequested();
        });
    }
    Q_EMIT modelChanged();
}

void RemoteComposerController::setShowProjectInstructions(bool show)
{
    // A request to open with nothing editable is turned into a close, so it also shuts a sheet
    // that is already open.
    if (show && !editableWorkspace())
        show = false;
    if (show == m_showProjectInstructions)
        return;
    m_showProjectInstructions = show;
    Q_EMIT flagsChanged();
}

// ---------------------------------------------------------------------------------------
// Return, submit and drafts

void RemoteComposerController::submit()
{
    const QString prompt = text().trimmed();
    // Also guarantees that m_remote is set for the calls below.
    if (!canSubmit())
        return;
    stopDictation();
    // The text and its draft go only once the host has the prompt: a refused prompt keeps
    // them, as it keeps its attachments.
    if (!m_remote->sendPrompt(prompt))
        return;
    // Clears the stored draft at once, under the ids it was loaded for, instead of leaving the
    // sent prompt there until the next persistDraft().
    if (m_draftThreadID && m_draftWorkspaceID)
        m_remote->saveComposerDraft({}, *m_draftThreadID, *m_draftWorkspaceID);
    setText({});
}

void RemoteComposerController::loadSelectedDraft()
{
    const auto thread = m_remote ? m_remote->selectedThreadID() : std::nullopt;
    const auto workspace = m_remote ? m_remote->selectedWorkspaceID() : std::nullopt;
    // A draft is addressed by both ids, so one without the other counts as no selection.
    if (thread && workspace) {
        m_draftThreadID = thread;
        m_draftWorkspaceID = workspace;
        setText(m_remote->composerDraft(*thread, *workspace));
    } else {
        // Without ids persistDraft() does nothing, so the emptied field cannot overwrite the draft
        // of the thread just left.
        m_draftThreadID.reset();
        m_draftWorkspaceID.reset();
        setText({});
    }
    Q_EMIT draftChanged();
}

// Saves under the remembered ids, not the remote's current selection. When the selection moves
// from thread A to B, the field still holds A's text while the remote already names B; using the
// selection would write A's text into B's draft.
void RemoteComposerController::persistDraft()
{
    if (m_remote && m_draftThreadID && m_draftWorkspaceID)
        m_remote->saveComposerDraft(text(), *m_draftThreadID, *m_draftWorkspaceID);
}

void RemoteComposerController::appear()
{
    m_visible = true;
    loadSelectedDraft();
    Q_EMIT focusRequested();
}

void RemoteComposerController::disappear()
{
    persistDraft();
    stopDictation();
    m_visible = false;
}

void RemoteComposerController::onThreadSelectionChanged()
{
    // Must come before loadSelectedDraft(), which replaces both the text and the ids it belongs
    // to.
    persistDraft();
    loadSelectedDraft();
    stopDictation();
    Q_EMIT focusRequested();
    Q_EMIT stateChanged();
}

// Unlike a thread change, this neither ends dictation nor asks for the focus.
void RemoteComposerController::onWorkspaceSelectionChanged()
{
    persistDraft();
    loadSelectedDraft();
    Q_EMIT stateChanged();
}

// ---------------------------------------------------------------------------------------
// Derived state

QString RemoteComposerController::placeholder() const
{
    return m_remote && m_remote->isHostWorking()
        ? QStringLiteral("Add the next task to the queue\u2026")
        : QStringLiteral("Ask the host agent anything\u2026");
}

bool RemoteComposerController::showsQueue() const
{
    return m_queue.total() > 0;
}

bool RemoteComposerController::showsStop() const
{
    return m_remote && m_remote->isHostWorking();
}

bool RemoteComposerController::canSubmit() const
{
    // A working host is no obstacle, since the prompt then joins its queue. Text is required even
    // when attachments are ready, and whitespace alone does not count.
    return m_remote && m_remote->isConnected() && selectedThreadIn(*m_remote)
        && m_attachments.allReady() && !text().trimmed().isEmpty();
}

QString RemoteComposerController::sendHelp() const
{
    // showsStop() stands for a working host here, the case in which a sent prompt is queued
    // instead of started.
    return showsStop() ? QStringLiteral("Add task to host queue") : QStringLiteral("Send to host");
}

QString RemoteComposerController::sendSymbol() const
{
    return showsStop() ? QStringLiteral("text.badge.plus") : QStringLiteral("arrow.up");
}

// ---------------------------------------------------------------------------------------
// Run controls

bool RemoteComposerController::controlsEnabled() const
{
    return m_remote && m_remote->isConnected();
}

QList<composer::ComposerModeRow> RemoteComposerController::workflowRows() const
{
    const kestrove::remote::RemoteSnapshot *snapshot = hostSnapshot();
    const std::optional<QString> current = snapshot ? snapshot->workflowMode : std::nullopt;
    QList<composer::ComposerModeRow> rows;
    for (auto mode : { model::TaskWorkflowMode::build, model::TaskWorkflowMode::plan,
             model::TaskWorkflowMode::review }) {
        // The raw value identifies the row, in the form chooseWorkflow() parses back into a mode.
        // Without a snapshot `current` is empty and no row is checked.
        rows.append({ model::rawValue(mode),
            checked(composer::ComposerText::workflowTitle(mode), current == model::rawValue(mode)),
            composer::ComposerText::workflowSymbol(mode) });
    }
    return rows;
}

const kestrove::remote::RemoteSnapshot *RemoteComposerController::hostSnapshot() const
{
    // Null without a remote or before its first snapshot. The pointer leads into the remote's own
    // snapshot, so read it at once and do not store it across a change.
    return m_remote && m_remote->snapshot() ? &*m_remote->snapshot() : nullptr;
}

const kestrove::remote::RemoteWorkspace *RemoteComposerController::editableWorkspace() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    // An absent isGeneral counts as false, so such a workspace stays editable; only one marked
    // general is refused.
    if (!workspace || workspace->isGeneral.value_or(false))
        return nullptr;
    return workspace;
}

bool RemoteComposerController::showsInstructionsChip() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    // Looser than editableWorkspace(): the chip also shows when no workspace is selected, under
    // the fallback title "Host project", although the sheet will not open then.
    return !workspace || !workspace->isGeneral.value_or(false);
}

QString RemoteComposerController::instructionsTitle() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    return workspace ? workspace->name : QStringLiteral("Host project");
}

QString RemoteComposerController::contextSummary() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    return workspace ? workspace->projectContextSummary.value_or(QString()) : QString();
}

QString RemoteComposerController::instructionsSymbol() const
{
    return instructionsHighlight() ? QStringLiteral("text.badge.star")
                                   : QStringLiteral("folder.fill");
}

bool RemoteComposerController::instructionsHighlight() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    // Tests for presence, not content: an empty summary still highlights the chip and changes its
    // symbol.
    return workspace && workspace->projectContextSummary.has_value();
}

QString RemoteComposerController::instructionsHelp() const
{
    const auto *workspace = m_remote ? selectedWorkspaceIn(*m_remote) : nullptr;
    return workspace && workspace->projectContextSummary
        ? *workspace->projectContextSummary
        : QStringLiteral("Add host project instructions");
}

QString RemoteComposerController::projectName() const
{
    const auto *workspace = editableWorkspace();
    return workspace ? workspace->name : QString();
}

QString RemoteComposerController::runWithTitle() const
{
    return QStringLiteral("Run with \u00B7 ") + m_runControls.routingTitle();
}

QString RemoteComposerController::runWithSymbol() const
{
    return m_runControls.routeSymbol();
}

QString RemoteComposerController::permissionTitle() const
{
    const kestrove::remote::RemoteSnapshot *snapshot = hostSnapshot();
    return snapshot ? snapshot->permissionModeLabel : QStringLiteral("Ask");
}

QString RemoteComposerController::permissionSymbol() const
{
    const kestrove::remote::RemoteSnapshot *snapshot = hostSnapshot();
    return snapshot && snapshot->permissionMode == u"auto" ? QStringLiteral("checkmark.shield.fill")
                                                           : QStringLiteral("hand.raised.fill");
}

bool RemoteComposerController::permissionWarning() const
{
    const kestrove::remote::RemoteSnapshot *snapshot = hostSnapshot();
    // Full access is flagged separately because permissionSymbol() gives it the same raised hand
    // as any mode other than "auto".
    return snapshot && snapshot->permissionMode == u"full_access";
}

bool RemoteComposerController::permissionEnabled() const
{
    // Stricter than controlsEnabled(), which also covers the null check for m_remote: the
    // permission mode is locked while the host works.
    return controlsEnabled() && !m_remote->isHostWorking();
}

QList<composer::ComposerModeRow> RemoteComposerController::permissionRows() const
{
    const kestrove::remote::RemoteSnapshot *snapshot = hostSnapshot();
    QList<composer::ComposerModeRow> rows;
    // Full access has no row of its own here, though the host may report it and
    // permissionWarning() looks for it.
    for (auto mode : { model::GrokPermissionMode::ask, model::GrokPermissionMode::auto_ }) {
        rows.append({ model::rawValue(mode),
            checked(composer::ComposerText::permissionTitle(mode),
                snapshot && snapshot->permissionMode == model::rawValue(mode)),
            composer::ComposerText::permissionSymbol(mode) });
    }
    return rows;
}

// ---------------------------------------------------------------------------------------
// Actions

void RemoteComposerController::stopAgent()
{
    if (m_remote)
        m_remote->cancel();
}

void RemoteComposerController::chooseWorkflow(const QString &rawValue)
{
    // A raw value that matches no mode is ignored, so nothing reaches the host.
    const auto mode = model::fromRawValue<model::TaskWorkflowMode>(rawValue);
    if (mode && m_remote)
        m_remote->setWorkflowMode(*mode);
}

void RemoteComposerController::choosePermission(const QString &rawValue)
{
    const auto mode = model::fromRawValue<model::GrokPermissionMode>(rawValue);
    if (mode && m_remote)
        m_remote->setPermissionMode(*mode);
}

void RemoteComposerController::addPaths(const QStringList &paths)
{
    if (!m_remote)
        return;
    // The chips are not touched here: they follow the remote's draftAttachmentsChanged, and
    // submitting waits until every upload is ready.
    m_remote->uploadAttachmentPaths(paths);
    Q_EMIT focusRequested();
}

void RemoteComposerController::removeAttachment(const QString &attachmentID)
{
    if (m_remote)
        m_remote->removeDraftAttachment(attachmentID);
}

QString RemoteComposerController::chooserFolder() const
{
    return QDir::homePath();
}

QString RemoteComposerController::projectInstructions() const
{
    const auto *workspace = editableWorkspace();
    // Yields an empty text both when no instructions are set and when nothing is editable.
    return workspace ? workspace->projectInstructions.value_or(QString()) : QString();
}

void RemoteComposerController::saveProjectInstructions(const QString &text)
{
    // A workspace is found only through a remote, so m_remote needs no check of its own.
    if (const auto *workspace = editableWorkspace())
        m_remote->setWorkspaceInstructions(text, workspace->id);
}

} // namespace kestrove::ui::remote
