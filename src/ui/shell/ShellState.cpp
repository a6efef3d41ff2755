#include "ui/shell/ShellState.h"

#include "engine/AppModel.h"
#include "engine/ForkAndCompare.h"
#include "engine/PromptPipeline.h"
#include "engine/ProviderSetupShare.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"
#include "model/ConversationText.h"
#include "model/RunRecord.h"
#include "model/Uuid.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopWords.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "ui/controls/KestroveTheme.h"
#include "ui/shell/ModelChanges.h"
#include "updates/UpdateController.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQmlEngine>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace kestrove::ui::shell {

using model::AppSection;
using Kind = model::ConnectionState::Kind;
using controls::KestroveTheme;

namespace {

const QString kSidebarVisibleKey = QStringLiteral("kestrove.sidebarVisible.v1");
constexpr int kCopiedResetMs = 1500;

ShellState *&sharedState()
{
    static ShellState *instance = nullptr;
    return instance;
}

QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

ShellState::ShellState(engine::AppModel &model, remote::MacRemoteModel &remote,
    updates::UpdateController &updates, platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_remote(remote)
    , m_updates(updates)
    , m_defaults(defaults)
{
    m_scheduler = [this](int ms, std::function<void()> action) {
        QTimer::singleShot(ms, this, std::move(action));
    };
    connect(
        &m_model, &engine::AppModel::selectedSectionChanged, this, &ShellState::onSectionChanged);
    connect(&m_model, &engine::AppModel::selectedThreadIDChanged, this,
        &ShellState::onSelectedThreadChanged);
    // Follows every published field of the model: what a group reads is compared, not guessed.
    // Nothing shown here reads a transcript's text or a conversation's time.
    connectEveryChange(m_model, this, StreamedRows::ignored, [this] { refresh(); });
    connect(&m_model, &engine::AppModel::connectionStateChanged, this, [this] {
        const Kind kind = m_model.connectionState().kind();
        if (kind != Kind::connecting && kind != Kind::working)
            normalizeChatModeIfNeeded();
    });
    connect(&m_model.threadManagement(), &engine::ThreadManagement::chooseProjectRequested, this,
        &ShellState::chooseProjectRequested);
    for (auto signal : { &remote::MacRemoteModel::connectionStateChanged,
             &remote::MacRemoteModel::pairingInputChanged,
             &remote::MacRemoteModel::pairingNameChanged, &remote::MacRemoteModel::snapshotChanged,
             &remote::MacRemoteModel::errorMessageChanged })
        connect(&m_remote, signal, this, &ShellState::refresh);
    connect(&m_remote, &remote::MacRemoteModel::selectedThreadIDChanged, this, [this] {
        closeCompactSidebar();
        refresh();
    });
    connect(
        &m_updates, &updates::UpdateController::remoteStatusChanged, this, &ShellState::refresh);
    connect(&m_defaults, &platform::UserDefaults::changed, this, [this](const QString &key) {
        if (key == kSidebarVisibleKey)
            Q_EMIT layoutChanged();
    });
    const QMetaObject &meta = staticMetaObject;
    QList<QMetaMethod> groups;
    for (const char *signal :
        { "navigationChanged()", "recentProjectsChanged()", "breadcrumbChanged()",
            "remoteLinkChanged()", "connectionChanged()", "gitChanged()", "inspectorChanged()",
            "conversationChanged()", "errorChanged()", "updateBannerChanged()" })
        groups.append(meta.method(meta.indexOfSignal(signal)));
    m_groups.emplace(*this, groups);
}

void ShellState::refresh()
{
    if (m_groups)
        m_groups->refresh();
}

ShellState::~ShellState()
{
    if (sharedState() == this)
        sharedState() = nullptr;
}

void ShellState::setInstance(ShellState *state)
{
    sharedState() = state;
}

ShellState *ShellState::instance()
{
    return sharedState();
}

ShellState *ShellState::create(QQmlEngine *, QJSEngine *)
{
    ShellState *state = sharedState();
    if (state)
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

QObject *ShellState::remoteObject() const
{
    return &m_remote;
}

// ---- Section and selection ----

AppSection ShellState::section() const
{
    return m_model.selectedSection();
}

QString ShellState::sectionText() const
{
    return model::rawValue(section());
}

bool ShellState::hasWorkspace() const
{
    return m_model.selectedWorkspace().has_value();
}

bool ShellState::showsWelcome() const
{
    const AppSection current = section();
    return (current == AppSection::chat || current == AppSection::build) && !hasWorkspace();
}

QStringList ShellState::recentProjectNames() const
{
    QStringList names;
    for (const auto &workspace : m_model.workspaces().mid(0, 3))
        names.append(workspace.name);
    return names;
}

QStringList ShellState::recentProjectIDs() const
{
    QStringList ids;
    for (const auto &workspace : m_model.workspaces().mid(0, 3))
        ids.append(idText(workspace.id));
    return ids;
}

Breadcrumb ShellState::currentBreadcrumb() const
{
    BreadcrumbInput input;
    input.section = section();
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
    return breadcrumb(input);
}

// ---- Layout ----

bool ShellState::sidebarVisible() const
{
    return m_defaults.boolean(kSidebarVisibleKey, true);
}

bool ShellState::sidebarIsPresented() const
{
    return m_compactLayout ? m_compactSidebarVisible : sidebarVisible();
}

QString ShellState::sidebarHelp() const
{
    return sidebarIsPresented() ? QStringLiteral("Hide sidebar") : QStringLiteral("Show sidebar");
}

void ShellState::appear(double width)
{
    updateLayout(width);
    normalizeChatModeIfNeeded();
}

void ShellState::updateLayout(double width)
{
    const bool compact = isCompactLayout(width);
    if (compact == m_compactLayout)
        return;
    m_compactLayout = compact;
    m_compactSidebarVisible = false;
    Q_EMIT layoutChanged();
    refresh();
}

void ShellState::toggleSidebar()
{
    if (m_compactLayout) {
        m_compactSidebarVisible = !m_compactSidebarVisible;
        Q_EMIT layoutChanged();
        return;
    }
    m_defaults.setValue(kSidebarVisibleKey, !sidebarVisible());
    Q_EMIT layoutChanged();
}

void ShellState::closeCompactSidebar()
{
    if (!m_compactLayout || !m_compactSidebarVisible)
        return;
    m_compactSidebarVisible = false;
    Q_EMIT layoutChanged();
}

void ShellState::onSectionChanged()
{
    closeCompactSidebar();
    switch (section()) {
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

void ShellState::onSelectedThreadChanged()
{
    closeCompactSidebar();
    m_copiedConversation = false;
    m_renaming = false;
    m_confirmingDelete = false;
    refresh();
}

void ShellState::normalizeChatModeIfNeeded()
{
    if (section() != AppSection::chat)
        return;
    if (m_model.workflowMode() != model::TaskWorkflowMode::build)
        m_model.setWorkflowMode(model::TaskWorkflowMode::build);
    if (m_model.permissionMode() == model::GrokPermissionMode::fullAccess)
        m_model.setPermissionMode(model::GrokPermissionMode::ask);
}

void ShellState::dismissError()
{
    m_model.setErrorMessage(std::nullopt);
}

void ShellState::openPalette()
{
    m_model.setCommandPaletteVisible(true);
}

void ShellState::refreshHost()
{
    m_remote.send({ { QStringLiteral("version"), 1 },
        { QStringLiteral("id"), model::uuidText(QUuid::createUuid()) },
        { QStringLiteral("type"), QStringLiteral("refresh") } });
}

QString ShellState::newConversationHelp() const
{
    const QString title
        = section() == AppSection::chat ? QStringLiteral("New chat") : QStringLiteral("New task");
    return title + QStringLiteral(" (") + shortcutText(QStringLiteral("Ctrl+N"))
        + QStringLiteral(")");
}

bool ShellState::newConversationEnabled() const
{
    return section() != AppSection::remote || m_remote.isConnected();
}

QString ShellState::paletteHelp() const
{
    return QStringLiteral("Command palette (") + shortcutText(QStringLiteral("Ctrl+K"))
        + QStringLiteral(")");
}

void ShellState::newConversation()
{
    if (section() == AppSection::remote) {
        if (m_remote.isConnected())
            m_remote.newThread();
        return;
    }
    m_model.threadManagement().newThread(std::nullopt);
}

void ShellState::selectSection(const QString &raw)
{
    if (const auto parsed = model::fromRawValue<AppSection>(raw))
        m_model.setSelectedSection(*parsed);
}

// ---- Updates ----

bool ShellState::showsUpdateBanner() const
{
    return m_updates.showsUpdateActivity() && !m_updates.requiresDecision();
}

bool ShellState::showsUpdateDecision() const
{
    return m_updates.requiresDecision();
}

QString ShellState::updateDecisionText() const
{
    return shell::updateDecisionMessage(
        m_updates.message(), m_updates.activeWorkCount(), m_updates.queuedTaskCount());
}

void ShellState::resolveUpdateBanner()
{
    if (m_updates.waitingUntilIdle())
        m_updates.cancelWaitingUpdate();
    else if (m_updates.phaseText() == QLatin1String("available")
        || m_updates.phaseText() == QLatin1String("failed"))
        m_updates.requestUpdate();
}

void ShellState::resolveUpdateDecision(const QString &decision)
{
    m_updates.resolveSafetyDecision(decision);
}

QString ShellState::errorMessage() const
{
    return m_model.errorMessageText();
}

// ---- Toolbar ----

QString ShellState::remoteStatusText() const
{
    return shell::remoteStatusText(m_remote.connectionStateText());
}

bool ShellState::remoteConnected() const
{
    return m_remote.isConnected();
}

QString ShellState::remoteButton() const
{
    if (m_remote.isConnected())
        return QStringLiteral("disconnect");
    if (!m_remote.pairingInput().isEmpty())
        return QStringLiteral("reconnect");
    return {};
}

bool ShellState::showsConversationTools() const
{
    const AppSection current = section();
    return (current == AppSection::chat || current == AppSection::build) && hasWorkspace();
}

QColor ShellState::connectionColor() const
{
    switch (m_model.connectionState().kind()) {
    case Kind::idle:
        return KestroveTheme::dim();
    case Kind::connecting:
    case Kind::working:
        return KestroveTheme::warning();
    case Kind::ready:
        return KestroveTheme::acid();
    case Kind::failed:
        return KestroveTheme::red();
    }
    return KestroveTheme::dim();
}

bool ShellState::showsConnectionState() const
{
    return showsConversationTools() && !m_compactLayout;
}

bool ShellState::showsGitReview() const
{
    return showsConversationTools() && section() == AppSection::build && !m_compactLayout
        && m_model.gitSnapshot().isRepository;
}

QString ShellState::gitBranch() const
{
    return m_model.gitSnapshot().branch;
}

int ShellState::gitChangeCount() const
{
    return int(m_model.gitSnapshot().files.size());
}

bool ShellState::showsInspectorToggle() const
{
    return showsConversationTools() && section() == AppSection::build;
}

QString ShellState::inspectorHelp() const
{
    return m_model.inspectorVisible() ? QStringLiteral("Hide inspector")
                                      : QStringLiteral("Show inspector");
}

bool ShellState::showsFinder() const
{
    return showsInspectorToggle() && !m_compactLayout;
}

bool ShellState::showsConversationMenu() const
{
    return showsConversationTools() && m_model.selectedThread().has_value();
}

QString ShellState::conversationMenuHelp() const
{
    return m_copiedConversation ? QStringLiteral("Conversation copied")
                                : QStringLiteral("Conversation actions");
}

QString ShellState::copyTitle() const
{
    return m_copiedConversation ? QStringLiteral("Copied") : QStringLiteral("Copy conversation");
}

QString ShellState::pinTitle() const
{
    const auto thread = m_model.selectedThread();
    return thread && thread->isPinned ? QStringLiteral("Unpin conversation")
                                      : QStringLiteral("Pin conversation");
}

bool ShellState::activeRun() const
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (!thread || !workspace)
        return false;
    const auto run = m_model.runActivities().latestRun(thread->id, workspace->id);
    return run && model::isActive(run->status);
}

bool ShellState::archiveEnabled() const
{
    return !activeRun();
}

void ShellState::reviewGitChanges()
{
    m_model.setInspectorTab(model::InspectorTab::changes);
    m_model.setInspectorVisible(true);
}

void ShellState::toggleInspector()
{
    m_model.setInspectorVisible(!m_model.inspectorVisible());
}

void ShellState::revealProject()
{
    if (const auto path = m_model.effectiveWorkspacePath())
        platform::DesktopHandoff::shared().reveal(*path);
}

QString ShellState::conversationMarkdown() const
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return {};
    const auto workspace = m_model.selectedWorkspace();
    return model::ConversationMarkdown::render(thread->title,
        workspace ? std::optional<QString>(workspace->name) : std::nullopt, thread->entries);
}

void ShellState::copyConversation()
{
    if (!m_model.selectedThread())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(conversationMarkdown());
    m_copiedConversation = true;
    refresh();
    // Every copy resets the mark on its own schedule, also after a later copy.
    QPointer<ShellState> self(this);
    m_scheduler(kCopiedResetMs, [self] {
        if (!self)
            return;
        self->m_copiedConversation = false;
        self->refresh();
    });
}

void ShellState::shareConversation()
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return;
    if (!platform::DesktopHandoff::shared().share(thread->title, conversationMarkdown()))
        m_model.setErrorMessage(platform::DesktopHandoff::shareRefusedMessage());
}

void ShellState::togglePin()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace)
        m_model.threadManagement().toggleThreadPin(thread->id, workspace->id);
}

void ShellState::setRenaming(bool renaming)
{
    if (renaming == m_renaming)
        return;
    m_renaming = renaming;
    refresh();
}

void ShellState::setRenameTitle(const QString &title)
{
    if (title == m_renameTitle)
        return;
    m_renameTitle = title;
    refresh();
}

bool ShellState::renameEnabled() const
{
    return !m_renameTitle.trimmed().isEmpty();
}

void ShellState::setConfirmingDelete(bool confirming)
{
    if (confirming == m_confirmingDelete)
        return;
    m_confirmingDelete = confirming;
    refresh();
}

void ShellState::beginRename()
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return;
    m_renameTitle = thread->title;
    m_renaming = true;
    refresh();
}

void ShellState::commitRename()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace && renameEnabled())
        m_model.threadManagement().renameThread(thread->id, workspace->id, m_renameTitle);
    setRenaming(false);
}

void ShellState::archiveConversation()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace && !activeRun())
        m_model.threadManagement().setThreadArchived(thread->id, workspace->id, true);
}

void ShellState::beginDelete()
{
    if (!activeRun())
        setConfirmingDelete(true);
}

void ShellState::commitDelete()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace)
        m_model.threadManagement().deleteThread(thread->id, workspace->id);
    setConfirmingDelete(false);
}

// ---- Host destination menu ----

QString ShellState::hostLabel() const
{
    if (section() != AppSection::remote)
        return platform::DesktopWords::say(QStringLiteral("This Mac"));
    return m_remote.hasSnapshot() ? m_remote.hostName()
                                  : platform::DesktopWords::say(QStringLiteral("Remote Mac"));
}

QColor ShellState::hostColor() const
{
    if (section() != AppSection::remote || m_remote.isConnected())
        return KestroveTheme::acid();
    return KestroveTheme::warning();
}

QString ShellState::remoteEntryTitle() const
{
    return m_remote.hasSnapshot() ? m_remote.hostName()
                                  : platform::DesktopWords::say(QStringLiteral("Remote Mac"));
}

bool ShellState::showsRemoteConnectionEntry() const
{
    return !m_remote.pairingInput().isEmpty();
}

QString ShellState::remoteConnectionEntryTitle() const
{
    return m_remote.isConnected() ? QStringLiteral("Disconnect remote")
                                  : QStringLiteral("Reconnect remote");
}

void ShellState::chooseThisComputer()
{
    if (section() == AppSection::remote)
        m_model.setSelectedSection(AppSection::chat);
}

void ShellState::chooseRemoteHost()
{
    m_model.setSelectedSection(AppSection::remote);
    if (!m_remote.pairingInput().isEmpty() && !m_remote.isConnected())
        m_remote.reconnect();
}

void ShellState::toggleRemoteConnection()
{
    if (m_remote.isConnected())
        m_remote.disconnectFromHost(false);
    else
        m_remote.reconnect();
}

// ---- Welcome screen ----

void ShellState::startTask()
{
    m_model.threadManagement().newThread(std::nullopt);
}

void ShellState::chooseProject()
{
    Q_EMIT chooseProjectRequested();
}

QString ShellState::homeFolder()
{
    return QDir::homePath();
}

QUrl ShellState::folderUrl(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

void ShellState::addProject(const QUrl &folder)
{
    if (folder.isLocalFile())
        m_model.addWorkspace(folder.toLocalFile());
}

void ShellState::selectWorkspace(const QString &workspaceID)
{
    m_model.selectWorkspace(workspaceID);
}

void ShellState::openSettings()
{
    Q_EMIT settingsRequested();
}

QString ShellState::installCommand() const
{
    return engine::ProviderSetupShare::grokInstallCommand;
}

void ShellState::copyInstallCommandAndOpenTerminal()
{
    m_model.providerSetup().copyInstallCommandAndOpenTerminal();
}

void ShellState::checkInstallAgain()
{
    m_model.providerSetup().refreshInstallStatus();
    m_model.providerSetup().refreshCodexInstallStatus();
    m_model.providerSetup().refreshKimiInstallStatus();
}

// ---- Outside events ----

QString ShellState::replacePairingMessage() const
{
    QString host = remote::MacRemoteModel::pairingNameOf(m_pendingPairingLink);
    if (host.isEmpty())
        host = QStringLiteral("another host");
    return platform::DesktopWords::say(
        QStringLiteral("This link pairs kestrove with “%1” instead of the saved host Mac."))
        .arg(host);
}

void ShellState::openURL(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("kestrove") && scheme != QLatin1String("lumtrace"))
        return;
    const QString link = url.toString(QUrl::FullyEncoded);
    const QString saved = m_remote.savedPairingLink();
    // Another program must not replace the saved pairing without the user's word.
    if (!saved.isEmpty() && saved != link) {
        m_pendingPairingLink = link;
        Q_EMIT pairingQuestionChanged();
        return;
    }
    applyPairingLink(link);
}

void ShellState::applyPairingLink(const QString &link)
{
    m_remote.setPairingInput(link);
    m_remote.connectToHost();
    m_model.setSelectedSection(AppSection::remote);
}

void ShellState::replacePairing()
{
    const QString link = m_pendingPairingLink;
    m_pendingPairingLink.clear();
    Q_EMIT pairingQuestionChanged();
    if (!link.isEmpty())
        applyPairingLink(link);
}

void ShellState::keepSavedPairing()
{
    if (m_pendingPairingLink.isEmpty())
        return;
    m_pendingPairingLink.clear();
    Q_EMIT pairingQuestionChanged();
}

void ShellState::openTaskNotification(const QVariantMap &userInfo)
{
    auto text = [&userInfo](const char *key) -> std::optional<QString> {
        const QVariant value = userInfo.value(QLatin1String(key));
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
    if (workspace.isNull() || thread.isNull())
        return;
    m_model.setSelectedSection(AppSection::chat);
    m_model.selectThread(thread, workspace);
}

} // namespace kestrove::ui::shell
