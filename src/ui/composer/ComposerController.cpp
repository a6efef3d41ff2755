/*
 * Drives the prompt composer: it holds the typed text and attachments, keeps them as a draft per
 * conversation, and derives the toolbar's state from the AppModel. The draft's thread and
 * workspace ids name the conversation the field's content belongs to, which can briefly differ
 * from the model's selection. A selection change therefore saves under the old ids before it loads
 * the new draft. Submitting empties the stored draft and the field, then hands the prompt to the
 * model. Toolbar values are computed on each read, and stateChanged tells the views to read them
 * again.
 */
#include "ui/composer/ComposerController.h"

#include "engine/AppModel.h"
#include "engine/DraftsAndNavigation.h"
#include "engine/ProjectContextOperations.h"
#include "platform/DesktopHandoff.h"
#include "platform/SpeechDictationController.h"
#include "ui/common/ComposerText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMimeDatabase>
#include <QRegularExpression>

namespace kestrove::ui::composer {

namespace {

// Connecting counts as busy as well as working, so the send button already offers queueing before
// a run has started.
bool busy(const model::ConnectionState &state)
{
    return state.kind() == model::ConnectionState::Kind::connecting
        || state.kind() == model::ConnectionState::Kind::working;
}

} // namespace

ComposerController::ComposerController(QObject *parent)
    : ComposerInput(parent)
{
    // The last chance to keep what the field holds: before the model's final save.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ComposerController::persistDraft);
    // Changes in the attachments or the queue reach the views through the same signal as the
    // model's, since showsQueueButton() and its like are computed on read.
    connect(&m_attachments, &AttachmentListModel::countChanged, this,
        &ComposerController::stateChanged);
    connect(&m_queue, &PromptQueueModel::queueChanged, this, &ComposerController::stateChanged);
}

ComposerController::~ComposerController()
{
    // A composer destroyed while on screen still saves its draft; one that has already disappeared
    // did so then.
    if (m_visible)
        disappear();
}

void ComposerController::setModel(engine::AppModel *model)
{
    // Setting the same model again must not connect its signals a second time, or each handler
    // would run twice.
    if (model == m_model)
        return;
    // Drops each connection from the old model to this object, the lambdas below included, because
    // they are connected with this object as their context.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_queue.setModel(model);
    m_runControls.setModel(model);
    if (m_model) {
        connect(m_model, &engine::AppModel::selectedThreadIDChanged, this,
            &ComposerController::onThreadSelectionChanged);
        connect(m_model, &engine::AppModel::selectedWorkspaceIDChanged, this,
            &ComposerController::onWorkspaceSelectionChanged);
        connect(m_model, &engine::AppModel::focusComposerRequested, this,
            &ComposerController::focusRequested);
        // Only the published fields the toolbar reads; a streamed answer changes none.
        for (auto signal : { &engine::AppModel::selectedSectionChanged,
                 &engine::AppModel::workflowModeChanged, &engine::AppModel::permissionModeChanged,
                 &engine::AppModel::connectionStateChanged, &engine::AppModel::gatesChanged,
                 &engine::AppModel::projectContextChanged, &engine::AppModel::routingModeChanged })
            connect(m_model, signal, this, &ComposerController::stateChanged);
        connect(m_model, &engine::AppModel::workspacesChanged, this,
            [this] { m_attachments.setWorkspacePath(m_model->effectiveWorkspacePath()); });
        // The selected conversation's own folder (its worktree) may have changed.
        connect(m_model, &engine::AppModel::threadChanged, this,
            [this](const QUuid &workspaceID, const QUuid &threadID) {
                // A change that names another conversation is passed over; only the selected one
                // decides which folder the attachments are resolved against.
                if (m_model->selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
                    m_attachments.setWorkspacePath(m_model->effectiveWorkspacePath());
            });
    }
    // While hidden, nothing is loaded here; appear() loads the draft when the composer is shown.
    if (m_visible)
        loadSelectedDraft();
    Q_EMIT modelChanged();
    Q_EMIT stateChanged();
}

QString ComposerController::draftThreadIDText() const
{
    // Upper case without braces; empty when no conversation owns the field's content.
    return m_draftThreadID ? m_draftThreadID->toString(QUuid::WithoutBraces).toUpper() : QString();
}

// ---------------------------------------------------------------------------------------
// Return, submit and drafts

void ComposerController::submit()
{
    // Only the ends are trimmed, so line breaks inside the prompt stay. A prompt of spaces alone
    // is not sent, even with attachments.
    const QString prompt = text().trimmed();
    if (prompt.isEmpty() || !m_model || !m_model->canSubmitPrompt())
        return;
    stopDictation();
    // Clears the stored draft under the ids it was loaded with, so that the sent text does not
    // return when the conversation is next opened.
    if (m_draftThreadID && m_draftWorkspaceID)
        m_model->drafts().saveComposerDraft({}, {}, *m_draftThreadID, *m_draftWorkspaceID);
    // Copied before the list is emptied below, since the model still needs them for the prompt.
    const QList<model::ChatAttachment> taken = m_attachments.items();
    // The field is emptied before the send: should sending change the selection, persistDraft()
    // would otherwise save the sent text as a draft again.
    setText({});
    m_attachments.setItems({});
    m_model->send(prompt, taken);
}

void ComposerController::loadSelectedDraft()
{
    const auto thread = m_model ? m_model->selectedThreadID() : std::nullopt;
    const auto workspace = m_model ? m_model->selectedWorkspaceID() : std::nullopt;
    // A draft belongs to a thread and workspace together. With either missing, both ids are
    // dropped and the field is emptied, and persistDraft() then has nothing to save to.
    if (thread && workspace) {
        m_draftThreadID = thread;
        m_draftWorkspaceID = workspace;
        setText(m_model->drafts().composerDraft(*thread, *workspace));
        m_attachments.setWorkspacePath(m_model->effectiveWorkspacePath());
        m_attachments.setItems(m_model->drafts().composerDraftAttachments(*thread, *workspace));
    } else {
        m_draftThreadID.reset();
        m_draftWorkspaceID.reset();
        setText({});
        m_attachments.setItems({});
    }
    Q_EMIT draftChanged();
}

void ComposerController::persistDraft()
{
    // Saves under the ids of the loaded draft and not the model's selection, which may have moved
    // on by the time this runs.
    if (m_model && m_draftThreadID && m_draftWorkspaceID)
        m_model->drafts().saveComposerDraft(
            text(), m_attachments.items(), *m_draftThreadID, *m_draftWorkspaceID);
}

void ComposerController::appear()
{
    // Set before loading; from here on setModel() reloads the draft and the destructor saves it.
    m_visible = true;
    loadSelectedDraft();
    Q_EMIT focusRequested();
}

void ComposerController::disappear()
{
    persistDraft();
    stopDictation();
    m_visible = false;
}

void ComposerController::onThreadSelectionChanged()
{
    // Going from conversation A to B, the ids still name A here, so the text is saved to A;
    // loading then replaces both the ids and the text with B's. In the other order A's unsaved
    // text would be lost.
    persistDraft();
    loadSelectedDraft();
    stopDictation();
    Q_EMIT focusRequested();
    Q_EMIT stateChanged();
}

void ComposerController::onWorkspaceSelectionChanged()
{
    persistDraft();
    loadSelectedDraft();
    Q_EMIT stateChanged();
}

// ---------------------------------------------------------------------------------------
// Derived state

QString ComposerController::placeholder() const
{
    // Before a model is set, the field reads as it would in the chat section with the build
    // workflow.
    if (!m_model)
        return ComposerText::placeholder(model::AppSection::chat, model::TaskWorkflowMode::build);
    return ComposerText::placeholder(m_model->selectedSection(), m_model->workflowMode());
}

bool ComposerController::isBusy() const
{
    return m_model && busy(m_model->connectionState());
}

bool ComposerController::isCodeSection() const
{
    return m_model && m_model->selectedSection() == model::AppSection::build;
}

std::optional<model::Workspace> ComposerController::projectWorkspace() const
{
    // Empty without a model, without a selected workspace, and for the general workspace, which is
    // no project. Callers that get a workspace back can therefore use the model without testing it
    // again.
    if (!m_model)
        return std::nullopt;
    const auto workspace = m_model->selectedWorkspace();
    if (!workspace || m_model->isGeneralWorkspace(*workspace))
        return std::nullopt;
    return workspace;
}

bool ComposerController::showsInstructionsChip() const
{
    return isCodeSection() && projectWorkspace().has_value();
}

QString ComposerController::contextSummary() const
{
    return m_model ? m_model->projectContext().summary().value_or(QString()) : QString();
}

QString ComposerController::instructionsHelp() const
{
    // The same summary serves as the help text and, by being non-empty, as the reason to highlight
    // the chip.
    const QString summary = contextSummary();
    return summary.isEmpty() ? QStringLiteral("Add instructions for every model in this project")
                             : summary;
}

bool ComposerController::instructionsHighlight() const
{
    return !contextSummary().isEmpty();
}

QString ComposerController::projectName() const
{
    const auto workspace = projectWorkspace();
    return workspace ? workspace->name : QString();
}

bool ComposerController::permissionEnabled() const
{
    return m_model && m_model->canChangePermissionMode();
}

QString ComposerController::permissionHelp() const
{
    // Without a model the title and symbol fall back to "ask", though permissionRows() then checks
    // no row.
    return QStringLiteral("Permissions: ")
        + ComposerText::permissionTitle(
            m_model ? m_model->permissionMode() : model::GrokPermissionMode::ask);
}

QString ComposerController::permissionSymbol() const
{
    return ComposerText::permissionSymbol(
        m_model ? m_model->permissionMode() : model::GrokPermissionMode::ask);
}

bool ComposerController::permissionWarning() const
{
    return m_model && m_model->permissionMode() == model::GrokPermissionMode::fullAccess;
}

QList<composer::ComposerModeRow> ComposerController::permissionRows() const
{
    QList<composer::ComposerModeRow> rows;
    // The order here is the order of the menu. Each row carries the mode's raw value, which
    // choosePermission() turns back into the mode.
    for (auto mode : { model::GrokPermissionMode::ask, model::GrokPermissionMode::auto_,
             model::GrokPermissionMode::fullAccess }) {
        rows.append({ model::rawValue(mode),
            ComposerText::checked(
                ComposerText::permissionTitle(mode), m_model && m_model->permissionMode() == mode),
            ComposerText::permissionSymbol(mode) });
    }
    return rows;
}

QList<composer::ComposerModeRow> ComposerController::workflowRows() const
{
    QList<composer::ComposerModeRow> rows;
    for (auto mode : { model::TaskWorkflowMode::build, model::TaskWorkflowMode::plan,
             model::TaskWorkflowMode::review }) {
        // The raw value is what chooseWorkflow() receives back when the row is picked.
        rows.append({ model::rawValue(mode),
            ComposerText::checked(
                ComposerText::workflowTitle(mode), m_model && m_model->workflowMode() == mode),
            ComposerText::workflowSymbol(mode) });
    }
    return rows;
}

bool ComposerController::showsQueueButton() const
{
    return m_queue.total() > 0;
}

bool ComposerController::showsStop() const
{
    // Narrower than isBusy(): while still connecting, the button offers queueing but there is no
    // stop.
    return m_model && m_model->connectionState().kind() == model::ConnectionState::Kind::working;
}

bool ComposerController::sendEnabled() const
{
    // Repeats the conditions under which submit() goes ahead, so the two must change together.
    return !text().trimmed().isEmpty() && m_model && m_model->canSubmitPrompt();
}

QString ComposerController::sendHelp() const
{
    return isBusy() ? QStringLiteral("Add task to queue") : QStringLiteral("Send");
}

QString ComposerController::sendSymbol() const
{
    return isBusy() ? QStringLiteral("text.badge.plus") : QStringLiteral("arrow.up");
}

// ---------------------------------------------------------------------------------------
// Toolbar actions

void ComposerController::choosePermission(const QString &rawValue)
{
    const auto mode = model::fromRawValue<model::GrokPermissionMode>(rawValue);
    // A raw value that matches no mode is ignored.
    if (!mode || !m_model)
        return;
    // Full access only after the confirmation.
    if (*mode == model::GrokPermissionMode::fullAccess) {
        // Only raises the flag and leaves the current mode in force; confirmFullAccess() is what
        // sets full access.
        m_showFullAccessConfirmation = true;
        Q_EMIT flagsChanged();
        return;
    }
    m_model->setPermissionMode(*mode);
}

void ComposerController::confirmFullAccess()
{
    // Lowered and announced before the mode changes, and even without a model, so the confirmation
    // does not stay up.
    m_showFullAccessConfirmation = false;
    Q_EMIT flagsChanged();
    if (m_model)
        m_model->setPermissionMode(model::GrokPermissionMode::fullAccess);
}

void ComposerController::chooseWorkflow(const QString &rawValue)
{
    const auto mode = model::fromRawValue<model::TaskWorkflowMode>(rawValue);
    if (mode && m_model)
        m_model->setWorkflowMode(*mode);
}

void ComposerController::revealProject()
{
    if (!m_model)
        return;
    // The effective path can be the conversation's own worktree instead of the workspace folder;
    // with no path nothing is revealed.
    if (const auto path = m_model->effectiveWorkspacePath())
        platform::DesktopHandoff::shared().reveal(*path);
}

void ComposerController::openProjectInTerminal()
{
    if (m_model)
        m_model->openProjectInTerminal();
}

void ComposerController::continueInCode()
{
    if (m_model)
        m_model->setSelectedSection(model::AppSection::build);
}

void ComposerController::stopAgent()
{
    if (m_model)
        m_model->stopWorking();
}

// ---------------------------------------------------------------------------------------
// Attachments

QString ComposerController::attachmentPath(const QString &path) const
{
    return ComposerText::attachmentPath(
        path, m_model ? m_model->effectiveWorkspacePath() : std::nullopt);
}

model::ChatAttachment ComposerController::makeAttachment(const QString &path) const
{
    model::ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    const QFileInfo info(path);
    // Cleaned first, because a trailing slash would leave the file name empty: "/work/docs/" gives
    // "docs".
    attachment.displayName = QFileInfo(QDir::cleanPath(path)).fileName();
    attachment.path = attachmentPath(path);
    // A path that does not exist still becomes an attachment, with its id, name and path but no
    // type or size, and with the default kind.
    if (info.exists()) {
        static const QMimeDatabase mimes;
        const QMimeType type = mimes.mimeTypeForFile(info);
        if (type.isValid())
            attachment.contentType = type.name();
        attachment.byteCount = info.size();
        // Folders are tested before images; anything else keeps the default kind.
        if (info.isDir())
            attachment.kind = model::ChatAttachmentKind::directory;
        else if (type.isValid() && type.name().startsWith(QLatin1String("image/")))
            attachment.kind = model::ChatAttachmentKind::image;
    }
    return attachment;
}

void ComposerController::addPaths(const QStringList &paths)
{
    for (const QString &path : paths) {
        const model::ChatAttachment attachment = makeAttachment(path);
        // Compares the path as makeAttachment() resolved it, not as it was given. Each append
        // counts for the next test, so a file listed twice in one call is added once.
        if (!m_attachments.containsPath(attachment.path))
            m_attachments.append(attachment);
    }
}

void ComposerController::addAttachments(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        // URLs that are not local files are skipped without notice.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    addPaths(paths);
}

bool ComposerController::acceptDroppedURLs(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    // False tells the caller that the drop held no local file; the attachments and the focus are
    // then left alone. A drop of files already attached still returns true.
    if (files.isEmpty())
        return false;
    addAttachments(files);
    Q_EMIT focusRequested();
    return true;
}

bool ComposerController::acceptDroppedURIList(const QString &uriList)
{
    QList<QUrl> urls;
    // In a URI list a line starting with "#" is a comment. Splitting on runs of CR and LF takes
    // either line ending: a comment, one file and a final CRLF give three pieces, of which only
    // the file becomes a URL.
    for (const QString &line : uriList.split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            urls.append(QUrl(entry));
    }
    return acceptDroppedURLs(urls);
}

void ComposerController::removeAttachment(const QString &attachmentID)
{
    const QUuid id = QUuid::fromString(attachmentID);
    // Text that is no valid UUID parses to the null one and removes nothing.
    if (!id.isNull())
        m_attachments.remove(id);
}

QString ComposerController::chooserFolder() const
{
    if (!m_model)
        return QDir::homePath();
    // Any selected workspace will do here, the general one included, unlike in projectWorkspace().
    const auto workspace = m_model->selectedWorkspace();
    return workspace ? workspace->path : QDir::homePath();
}

// ---------------------------------------------------------------------------------------
// Project instructions

QString ComposerController::projectInstructions() const
{
    const auto workspace = projectWorkspace();
    // A workspace is returned only when there is a model, so the model needs no test of its own
    // here.
    return workspace ? m_model->projectContextOperations().projectInstructions(workspace->id)
                     : QString();
}

void ComposerController::saveProjectInstructions(const QString &text)
{
    // Outside a project the text is dropped, as there is no workspace to keep it under.
    if (const auto workspace = projectWorkspace())
        m_model->projectContextOperations().setProjectInstructions(text, workspace->id);
}

} // namespace kestrove::ui::composer
