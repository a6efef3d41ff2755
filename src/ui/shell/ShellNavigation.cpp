/*
 * Keeps what the window's frame shows, such as the section, welcome state, recent projects and
 * breadcrumb, in step with the application model and the remote model, and carries out navigation
 * commands. Commands change a model and not the cached members; the model's signals then lead to
 * refresh(), which derives the values anew and announces those that differ. A section change first
 * passes through onSectionChanged(), which may alter the selected workspace or the chat modes
 * before it calls refresh().
 */
#include "ui/shell/ShellNavigation.h"

#include "engine/AppModel.h"
#include "engine/ProviderSetupShare.h"
#include "engine/ThreadManagement.h"
#include "model/Uuid.h"
#include "remote/MacRemoteModel.h"
#include "ui/shell/Published.h"

#include <QDir>
#include <QUuid>

namespace kestrove::ui::shell {

using model::AppSection;

ShellNavigation::ShellNavigation(
    engine::AppModel &model, remote::MacRemoteModel &remote, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_remote(remote)
{
    using M = engine::AppModel;
    using R = remote::MacRemoteModel;
    connect(&m_model, &M::selectedSectionChanged, this, &ShellNavigation::onSectionChanged);
    // detailPage() is computed from the section and the welcome state, so the signals of both are
    // passed on as its own.
    connect(this, &ShellNavigation::sectionChanged, this, &ShellNavigation::detailPageChanged);
    connect(this, &ShellNavigation::showsWelcomeChanged, this, &ShellNavigation::detailPageChanged);
    for (auto signal :
        { &M::workspacesChanged, &M::selectedWorkspaceIDChanged, &M::selectedThreadIDChanged })
        connect(&m_model, signal, this, &ShellNavigation::refresh);
    // The breadcrumb names the selected conversation: another one's change is not shown.
    connect(&m_model, &M::threadChanged, this, [this](const QUuid &workspaceID, const QUuid &id) {
        if (m_model.selectedKey() == engine::ThreadExecutionKey { workspaceID, id })
            refreshBreadcrumb();
    });
    connect(&m_model, &M::errorMessageChanged, this, [this] {
        publish(this, m_errorMessage, m_model.errorMessageText(),
            &ShellNavigation::errorMessageChanged);
    });
    for (auto signal : { &R::connectionStateChanged, &R::pairingNameChanged, &R::snapshotChanged,
             &R::selectedThreadIDChanged })
        connect(&m_remote, signal, this, &ShellNavigation::refresh);
    // Chat's modes are put right again once the state is neither connecting nor working; during
    // those two states this path leaves them alone.
    connect(&m_model, &M::connectionStateChanged, this, [this] {
        const auto kind = m_model.connectionState().kind();
        if (kind != model::ConnectionState::Kind::connecting
            && kind != model::ConnectionState::Kind::working)
            normalizeChatModeIfNeeded();
    });
    connect(&m_model.threadManagement(), &engine::ThreadManagement::chooseProjectRequested, this,
        &ShellNavigation::chooseProjectRequested);
    m_errorMessage = m_model.errorMessageText();
    // Calling refresh() and not onSectionChanged() means construction only reads the models,
    // without moving the selection or the modes.
    refresh();
}

void ShellNavigation::refresh()
{
    // The section and the workspace flag are stored first because the welcome state below is
    // computed from the stored members.
    publish(this, m_section, m_model.selectedSection(), &ShellNavigation::sectionChanged);
    publish(this, m_hasWorkspace, m_model.selectedWorkspace().has_value(),
        &ShellNavigation::hasWorkspaceChanged);
    publish(this, m_showsWelcome,
        (m_section == AppSection::chat || m_section == AppSection::build) && !m_hasWorkspace,
        &ShellNavigation::showsWelcomeChanged);
    QStringList names;
    QStringList ids;
    for (const auto &workspace : m_model.workspaces().mid(0, 3)) {
        names.append(workspace.name);
        ids.append(model::uuidText(workspace.id));
    }
    // Names and ids are both stored before the one signal, so a handler that pairs them by index
    // sees matching lists. A rename changes only the names and still announces both.
    if (names != m_recentProjectNames || ids != m_recentProjectIDs) {
        m_recentProjectNames = names;
        m_recentProjectIDs = ids;
        Q_EMIT recentProjectsChanged();
    }
    publish(this, m_newConversationEnabled,
        m_section != AppSection::remote || m_remote.isConnected(),
        &ShellNavigation::newConversationEnabledChanged);
    refreshBreadcrumb();
}

// Reads the models directly and not the cached members, so the threadChanged handler can call it
// without a full refresh(). Local and remote names are gathered whatever the section, which goes
// along in the input; names without a source keep their defaults.
void ShellNavigation::refreshBreadcrumb()
{
    BreadcrumbInput input;
    input.section = m_model.selectedSection();
    if (const auto workspace = m_model.selectedWorkspace())
        input.workspaceName = workspace->name;
    if (const auto thread = m_model.selectedThread())
        input.threadTitle = thread->title;
    if (m_remote.hasSnapshot())
        input.snapshotHostName = m_remote.hostName();
    input.pairingName = m_remote.pairingName();
    if (m_remote.hasSelectedWorkspace())
        input.remoteWorkspaceName = m_remote.selectedWorkspaceName();
    if (m_remote.hasSelectedThread())
        input.remoteThreadTitle = m_remote.selectedThreadTitle();
    publish(this, m_breadcrumb, breadcrumb(input), &ShellNavigation::breadcrumbChanged);
}

void ShellNavigation::onSectionChanged()
{
    switch (m_model.selectedSection()) {
    // Build leaves a general workspace for the first one that is not general: with general, A and
    // B listed and general selected, A is chosen. Without a selection, or when all are general,
    // nothing changes.
    case AppSection::build: {
        const auto selected = m_model.selectedWorkspace();
        if (!selected || !m_model.isGeneralWorkspace(*selected))
            break;
        for (const auto &workspace : m_model.workspaces()) {
            if (!m_model.isGeneralWorkspace(workspace)) {
                m_model.selectWorkspace(workspace.id);
                break;
            }
        }
        break;
    }
    case AppSection::chat:
        normalizeChatModeIfNeeded();
        break;
    case AppSection::imagine:
    case AppSection::remote:
        break;
    }
    refresh();
}

// Holds chat to the build workflow and lowers fullAccess to ask; other permission modes are kept.
// Outside chat both modes stay as they are.
void ShellNavigation::normalizeChatModeIfNeeded()
{
    if (m_model.selectedSection() != AppSection::chat)
        return;
    if (m_model.workflowMode() != model::TaskWorkflowMode::build)
        m_model.setWorkflowMode(model::TaskWorkflowMode::build);
    if (m_model.permissionMode() == model::GrokPermissionMode::fullAccess)
        m_model.setPermissionMode(model::GrokPermissionMode::ask);
}

// Follows the cached section, so it agrees with the last sectionChanged. Chat and build share the
// default branch. The URLs are relative, so whoever loads them must resolve them against the right
// folder.
QUrl ShellNavigation::detailPage() const
{
    switch (m_section) {
    case model::AppSection::remote:
        return QUrl(QStringLiteral("RemoteDetailPage.qml"));
    case model::AppSection::imagine:
        return QUrl(QStringLiteral("ImagineDetailPage.qml"));
    default:
        return QUrl(m_showsWelcome ? QStringLiteral("WelcomeView.qml")
                                   : QStringLiteral("ConversationView.qml"));
    }
}

QString ShellNavigation::newConversationHelp() const
{
    const QString title
        = m_section == AppSection::chat ? QStringLiteral("New chat") : QStringLiteral("New task");
    return title + QStringLiteral(" (") + shortcutText(QStringLiteral("Ctrl+N"))
        + QStringLiteral(")");
}

QString ShellNavigation::paletteHelp() const
{
    return QStringLiteral("Command palette (") + shortcutText(QStringLiteral("Ctrl+K"))
        + QStringLiteral(")");
}

void ShellNavigation::selectSection(const QString &raw)
{
    if (const auto parsed = model::fromRawValue<AppSection>(raw))
        m_model.setSelectedSection(*parsed);
}

void ShellNavigation::newConversation()
{
    if (m_model.selectedSection() == AppSection::remote) {
        // Without a connection the request ends here and does not fall back to a local thread.
        if (m_remote.isConnected())
            m_remote.newThread();
        return;
    }
    m_model.threadManagement().newThread(std::nullopt);
}

void ShellNavigation::dismissError()
{
    m_model.setErrorMessage(std::nullopt);
}

// Unlike newConversation(), this does not look at the section, so it starts a local thread even
// from Remote.
void ShellNavigation::startTask()
{
    m_model.threadManagement().newThread(std::nullopt);
}

void ShellNavigation::chooseProject()
{
    Q_EMIT chooseProjectRequested();
}

QString ShellNavigation::homeFolder()
{
    return QDir::homePath();
}

QUrl ShellNavigation::folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

void ShellNavigation::addProject(const QUrl &folder)
{
    if (folder.isLocalFile())
        m_model.addWorkspace(folder.toLocalFile());
}

void ShellNavigation::selectWorkspace(const QString &workspaceID)
{
    m_model.selectWorkspace(workspaceID);
}

void ShellNavigation::openSettings()
{
    Q_EMIT settingsRequested();
}

QString ShellNavigation::installCommand() const
{
    return engine::ProviderSetupShare::grokInstallCommand;
}

void ShellNavigation::copyInstallCommandAndOpenTerminal()
{
    m_model.providerSetup().copyInstallCommandAndOpenTerminal();
}

void ShellNavigation::checkInstallAgain()
{
    m_model.providerSetup().refreshInstallStatus();
    m_model.providerSetup().refreshCodexInstallStatus();
    m_model.providerSetup().refreshKimiInstallStatus();
}

// Needs workspaceID and threadID as strings. The source may be missing, as anything but "remote"
// is taken as local. Remote ids are passed on as text, while local ones must parse as UUIDs.
void ShellNavigation::openTaskNotification(const QVariantMap &userInfo)
{
    auto text = [&userInfo](const char *key) -> std::optional<QString> {
        const QVariant value = userInfo.value(QLatin1String(key));
        // A missing key yields an invalid QVariant, whose type is not QString, so absent and
        // wrongly typed entries are treated alike.
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    const auto source = text("source");
    const auto workspaceID = text("workspaceID");
    const auto threadID = text("threadID");
    if (!workspaceID || !threadID)
        return;
    if (source == QStringLiteral("remote")) {
        m_model.setSelectedSection(AppSection::remote);
        m_remote.selectThread(*threadID, *workspaceID);
        return;
    }
    const QUuid workspace = QUuid::fromString(*workspaceID);
    const QUuid thread = QUuid::fromString(*threadID);
    // fromString() gives a null UUID for malformed text. Returning before the section changes
    // leaves the window where it was.
    if (workspace.isNull() || thread.isNull())
        return;
    m_model.setSelectedSection(AppSection::chat);
    m_model.selectThread(thread, workspace);
}

} // namespace kestrove::ui::shell
