/*
 * Backs the application's menu commands with titles, enabled states and actions that work on
 * either the local model or the remote one, depending on the selected section. Signals from the
 * model, the prompt pipeline, the remote, the updater and the speech controller lead to refresh,
 * which takes a snapshot with read, compares it with the previous one and emits a signal only for
 * the groups that differ. Many actions test their own condition again before acting, so a stale
 * menu item does no harm. QML gets the object through create, after setInstance has registered it.
 */
#include "ui/shell/MenuCommands.h"

#include "model/StoredListReader.h"

#include "engine/AppModel.h"
#include "engine/ForkAndCompare.h"
#include "engine/PromptPipeline.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"
#include "model/ConversationText.h"
#include "model/KestroveInterfaceScale.h"
#include "platform/MessageSpeechController.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/WindowPanels.h"
#include "ui/shell/ShellRules.h"
#include "updates/UpdateController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>

namespace kestrove::ui::shell {

using model::AppSection;
using model::ChatEntry;
using model::ChatEntryKind;

namespace {

// Returns a reference to the pointer so that setInstance and the destructor can write it. The
// pointer owns nothing and is null until an instance is registered.
MenuCommands *&sharedCommands()
{
    static MenuCommands *instance = nullptr;
    return instance;
}

// Searches from the end, so the first match is the latest entry of that kind; the result is a
// copy, independent of the list.
std::optional<ChatEntry> lastOfKind(const QList<ChatEntry> &entries, ChatEntryKind kind)
{
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->kind == kind)
            return *it;
    }
    return std::nullopt;
}

} // namespace

MenuCommands::MenuCommands(engine::AppModel &model, common::WindowPanels &panels,
    remote::MacRemoteModel &remote, updates::UpdateController &updates,
    platform::MessageSpeechController &speech, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_panels(panels)
    , m_remote(remote)
    , m_updates(updates)
    , m_speech(speech)
{
    using M = engine::AppModel;
    // The recent-task count walks every thread of the list: counted again only when the
    // list, a thread or the section changed.
    for (auto signal : { &M::workspacesChanged, &M::selectedSectionChanged })
        connect(&m_model, signal, this, [this] { m_localRecentCount = -1; });
    // The count is dropped before refresh runs, as refresh would otherwise read the old one.
    connect(&m_model, &M::threadChanged, this, [this] {
        m_localRecentCount = -1;
        refresh();
    });
    // These connections come after the ones that drop the count: Qt calls slots in the order they
    // were connected, so refresh counts anew when the list or section changes.
    for (auto signal : { &M::workspacesChanged, &M::selectedSectionChanged,
             &M::selectedWorkspaceIDChanged, &M::selectedThreadIDChanged,
             &M::connectionStateChanged, &M::gatesChanged, &M::interfaceScaleChanged })
        connect(&m_model, signal, this, &MenuCommands::refresh);
    // The menus look at the kinds of the latest entries, which a new row may change; a
    // streamed edit of a row changes no kind.
    if (engine::PromptPipeline *pipeline = m_model.promptPipeline())
        connect(pipeline, &engine::PromptPipeline::entryAppended, this,
            [this](const QUuid &workspaceID, const QUuid &threadID) {
                onRowStreamed(workspaceID, threadID);
            });
    using R = remote::MacRemoteModel;
    for (auto signal : { &R::connectionStateChanged, &R::snapshotChanged })
        connect(&m_remote, signal, this, &MenuCommands::refresh);
    for (auto signal : { &updates::UpdateController::remoteStatusChanged,
             &updates::UpdateController::feedURLChanged })
        connect(&m_updates, signal, this, &MenuCommands::refresh);
    connect(&m_speech, &platform::MessageSpeechController::speakingEntryIDChanged, this,
        &MenuCommands::refresh);
    // The first snapshot is stored without signals, giving the first refresh something to compare
    // with.
    m_shown = read();
    followLatestAnswer(!m_shown.readAloudEnabled && latestAssistantEntry().has_value());
}

// Changes in conversations other than the selected one cannot alter these menus, so they cost only
// this comparison.
void MenuCommands::onRowStreamed(const QUuid &workspaceID, const QUuid &threadID)
{
    if (m_model.selectedKey() == engine::ThreadExecutionKey { workspaceID, threadID })
        refresh();
}

// Subscribes to edits of existing rows only while an answer exists but cannot be read aloud yet,
// since a streamed edit may make its text speakable. Once reading aloud is enabled the
// subscription ends, which spares a refresh for every further edit.
void MenuCommands::followLatestAnswer(bool follow)
{
    // The connection handle converts to true while it is connected, so a repeated call neither
    // connects twice nor disconnects nothing. Without a pipeline the handle stays empty and a
    // later call tries again.
    if (follow == bool(m_latestAnswerEdits))
        return;
    if (!follow) {
        disconnect(m_latestAnswerEdits);
        m_latestAnswerEdits = {};
        return;
    }
    if (engine::PromptPipeline *pipeline = m_model.promptPipeline())
        m_latestAnswerEdits = connect(pipeline, &engine::PromptPipeline::entryChanged, this,
            [this](const QUuid &workspaceID, const QUuid &threadID) {
                onRowStreamed(workspaceID, threadID);
            });
}

// Gathers the values that refresh compares. A new menu state needs a field here and a comparison
// in refresh, or its change is not announced.
MenuCommands::Shown MenuCommands::read() const
{
    Shown shown;
    shown.newConversationTitle = newConversationTitle();
    shown.newConversationEnabled = newConversationEnabled();
    shown.recentTaskNavigationEnabled = recentTaskNavigationEnabled();
    shown.copyLastResponseEnabled = copyLastResponseEnabled();
    shown.readAloudTitle = readAloudTitle();
    shown.readAloudEnabled = readAloudEnabled();
    shown.stopCurrentTaskEnabled = canStopCurrentTask();
    shown.retryLatestRequestEnabled = canRetryLatestRequest();
    shown.refreshGitEnabled = refreshGitEnabled();
    shown.resetTextSizeTitle = resetTextSizeTitle();
    shown.increaseTextSizeEnabled = increaseTextSizeEnabled();
    shown.decreaseTextSizeEnabled = decreaseTextSizeEnabled();
    shown.checkForUpdatesEnabled = checkForUpdatesEnabled();
    return shown;
}

void MenuCommands::refresh()
{
    // A stored transcript still to be read is read in the background; until then the
    // menus look at its last entries only, and look again once it has been read.
    if (m_model.selectedSection() != AppSection::remote
        && m_model.selectedSection() != AppSection::imagine) {
        if (const auto thread = m_model.selectedThread()) {
            const model::StoredEntries *stored = thread->entries.stored();
            // Remembering the awaited transcript keeps the refreshes that arrive during the read
            // from starting another one for it.
            if (stored && !stored->isDecoded() && m_awaited != stored) {
                m_awaited = stored;
                model::storedlist::decodeInBackground(thread->entries, this, [this, stored] {
                    // If another transcript has become the awaited one in the meantime, this
                    // result is no longer of interest and must not clear the newer wait.
                    if (m_awaited != stored)
                        return;
                    m_awaited = nullptr;
                    refresh();
                });
            }
        }
    }
    const Shown now = read();
    // The new snapshot is in place before any signal goes out, so a refresh set off by a handler
    // compares with the current values and does not announce the same change again.
    const Shown before = std::exchange(m_shown, now);
    followLatestAnswer(!now.readAloudEnabled && latestAssistantEntry().has_value());
    if (now.newConversationTitle != before.newConversationTitle
        || now.newConversationEnabled != before.newConversationEnabled)
        Q_EMIT newConversationChanged();
    if (now.recentTaskNavigationEnabled != before.recentTaskNavigationEnabled)
        Q_EMIT recentTaskNavigationChanged();
    if (now.copyLastResponseEnabled != before.copyLastResponseEnabled)
        Q_EMIT copyLastResponseEnabledChanged();
    if (now.readAloudTitle != before.readAloudTitle
        || now.readAloudEnabled != before.readAloudEnabled)
        Q_EMIT readAloudChanged();
    if (now.stopCurrentTaskEnabled != before.stopCurrentTaskEnabled)
        Q_EMIT stopCurrentTaskEnabledChanged();
    if (now.retryLatestRequestEnabled != before.retryLatestRequestEnabled)
        Q_EMIT retryLatestRequestEnabledChanged();
    if (now.refreshGitEnabled != before.refreshGitEnabled)
        Q_EMIT refreshGitEnabledChanged();
    if (now.resetTextSizeTitle != before.resetTextSizeTitle
        || now.increaseTextSizeEnabled != before.increaseTextSizeEnabled
        || now.decreaseTextSizeEnabled != before.decreaseTextSizeEnabled)
        Q_EMIT textSizeChanged();
    if (now.checkForUpdatesEnabled != before.checkForUpdatesEnabled)
        Q_EMIT checkForUpdatesEnabledChanged();
}

MenuCommands::~MenuCommands()
{
    // Clears the pointer only if it is still this object, so destroying an older instance leaves a
    // newer registration intact.
    if (sharedCommands() == this)
        sharedCommands() = nullptr;
}

void MenuCommands::setInstance(MenuCommands *commands)
{
    sharedCommands() = commands;
}

// Factory through which the QML engine obtains the singleton. It hands out the registered object
// or null, so setInstance has to come before QML first asks for it.
MenuCommands *MenuCommands::create(QQmlEngine *, QJSEngine *)
{
    MenuCommands *commands = sharedCommands();
    // Without C++ ownership the engine could delete an object that belongs to the application.
    if (commands)
        QJSEngine::setObjectOwnership(commands, QJSEngine::CppOwnership);
    return commands;
}

bool MenuCommands::inRemote() const
{
    return m_model.selectedSection() == AppSection::remote;
}

QString MenuCommands::nativeShortcut(const QString &portable) const
{
    return shortcutText(portable);
}

// Only the chat section says "New Chat"; every other section, remote included, says "New Task".
QString MenuCommands::newConversationTitle() const
{
    return m_model.selectedSection() == AppSection::chat ? QStringLiteral("New Chat")
                                                         : QStringLiteral("New Task");
}

// Local conversations can be started at any time, remote ones only while connected.
bool MenuCommands::newConversationEnabled() const
{
    return !inRemote() || m_remote.isConnected();
}

void MenuCommands::newConversation()
{
    if (!newConversationEnabled())
        return;
    if (inRemote())
        m_remote.newThread();
    else
        m_model.threadManagement().newThread(std::nullopt);
}

void MenuCommands::openProject()
{
    Q_EMIT chooseProjectRequested();
}

void MenuCommands::openCommandPalette()
{
    m_panels.openPalette();
}

void MenuCommands::focusComposer()
{
    // With a pipeline, focusing is left to it entirely; the section change and the closing of the
    // palette below apply only when there is none.
    if (auto *pipeline = m_model.promptPipeline()) {
        pipeline->focusComposer();
        return;
    }
    if (m_model.selectedSection() == AppSection::imagine)
        m_model.setSelectedSection(AppSection::chat);
    m_panels.closePalette();
}

bool MenuCommands::recentTaskNavigationEnabled() const
{
    if (inRemote())
        return m_remote.recentTaskCount() >= 2;
    // Two are enough to step between: the list is not walked past them.
    if (m_localRecentCount < 0)
        m_localRecentCount = m_model.runActivities().recentTaskCount(2);
    return m_localRecentCount >= 2;
}

void MenuCommands::selectAdjacentRecentTask(int offset)
{
    if (!recentTaskNavigationEnabled())
        return;
    if (inRemote())
        m_remote.selectAdjacentRecentTask(offset);
    else
        m_model.runActivities().selectAdjacentRecentTask(offset);
}

// Supplies the entries that the latest-entry lookups search: the selected thread in chat and
// build, the remote's entries in remote, and none in imagine.
QList<ChatEntry> MenuCommands::activeEntries() const
{
    switch (m_model.selectedSection()) {
    case AppSection::chat:
    case AppSection::build: {
        const auto thread = m_model.selectedThread();
        if (!thread)
            return {};
        // Every menu looks for the latest entries; a stored transcript is not waited for.
        if (const model::StoredEntries *stored = thread->entries.stored();
            stored && !stored->isDecoded()) {
            // Until the transcript is decoded, an entry further back than kUnreadLookback is not
            // found; refresh looks again after the background read. If the last entries cannot be
            // had this way, the full list is used.
            if (auto last = model::storedlist::lastEntries(*stored, kUnreadLookback))
                return *last;
        }
        return thread->entries.list();
    }
    case AppSection::imagine:
        return {};
    case AppSection::remote:
        return m_remote.entries();
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return {};
}

std::optional<ChatEntry> MenuCommands::latestAssistantEntry() const
{
    return lastOfKind(activeEntries(), ChatEntryKind::assistant);
}

std::optional<ChatEntry> MenuCommands::latestUserEntry() const
{
    return lastOfKind(activeEntries(), ChatEntryKind::user);
}

// Considers the latest answer alone: if its text is not speakable, an earlier answer is not tried.
std::optional<ChatEntry> MenuCommands::latestSpeakableEntry() const
{
    const auto entry = latestAssistantEntry();
    if (!entry || !model::SpokenText::isSpeakable(entry->text))
        return std::nullopt;
    return entry;
}

void MenuCommands::copyLastResponse()
{
    const auto entry = latestAssistantEntry();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Both are checked before clearing, so the clipboard keeps its contents when there is no
    // answer to copy.
    if (!entry || !clipboard)
        return;
    clipboard->clear();
    clipboard->setText(entry->text);
}

QString MenuCommands::readAloudTitle() const
{
    return m_speech.speakingEntryID().isEmpty() ? QStringLiteral("Read Last Response Aloud")
                                                : QStringLiteral("Stop Reading Aloud");
}

// Stays enabled while something is being spoken, even without a speakable answer in the current
// section, because the same command then stops the speech.
bool MenuCommands::readAloudEnabled() const
{
    return !m_speech.speakingEntryID().isEmpty() || latestSpeakableEntry().has_value();
}

void MenuCommands::toggleReadAloud()
{
    // Any speech in progress is stopped first, whichever entry it belongs to; starting on the
    // latest answer takes a second call.
    if (!m_speech.speakingEntryID().isEmpty()) {
        m_speech.stop();
        return;
    }
    if (const auto entry = latestSpeakableEntry())
        m_speech.toggle(entry->id, entry->text);
}

// Locally, connecting counts as well as working, so a task can be stopped before it has got going.
bool MenuCommands::canStopCurrentTask() const
{
    if (inRemote())
        return m_remote.isHostWorking();
    const auto kind = m_model.connectionState().kind();
    return kind == model::ConnectionState::Kind::connecting
        || kind == model::ConnectionState::Kind::working;
}

void MenuCommands::stopCurrentTask()
{
    if (!canStopCurrentTask())
        return;
    if (inRemote())
        m_remote.cancel();
    else
        m_model.stopWorking();
}

// Needs an earlier user message in either case. The remote must also be connected and idle, while
// the local side relies on the model's own test for submitting a prompt.
bool MenuCommands::canRetryLatestRequest() const
{
    if (!latestUserEntry())
        return false;
    if (inRemote())
        return m_remote.isConnected() && !m_remote.isHostWorking();
    return m_model.canSubmitPrompt();
}

// Sends the text of the latest user message again through branchAndSend, passing the entry's id as
// the point to branch from.
void MenuCommands::retryLatestRequest()
{
    const auto entry = latestUserEntry();
    if (!entry || !canRetryLatestRequest())
        return;
    if (inRemote())
        m_remote.branchAndSend(entry->id, entry->text);
    else
        m_model.forkAndCompare().branchAndSend(entry->id, entry->text, std::nullopt);
}

void MenuCommands::selectSection(const QString &section)
{
    // A name that matches no section is ignored and the selection stays as it is.
    if (const auto parsed = model::fromRawValue<AppSection>(section))
        m_model.setSelectedSection(*parsed);
}

bool MenuCommands::refreshGitEnabled() const
{
    return m_model.selectedWorkspace().has_value();
}

void MenuCommands::refreshGitChanges()
{
    if (refreshGitEnabled())
        m_model.refreshGitSnapshot();
}

// At a scale of 1.0 both this and decreaseTextSizeEnabled are true; at 1.5 only decreasing is
// left, and at 0.8 only increasing.
bool MenuCommands::increaseTextSizeEnabled() const
{
    return m_model.interfaceScale() < 1.5;
}

bool MenuCommands::decreaseTextSizeEnabled() const
{
    return m_model.interfaceScale() > 0.8;
}

QString MenuCommands::resetTextSizeTitle() const
{
    // Only %1 is replaced and the percent sign after it stays, so 110 gives "Reset Text Size
    // (110%)".
    return QStringLiteral("Reset Text Size (%1%)").arg(m_model.interfaceScalePercent());
}

bool MenuCommands::resetTextSizeEnabled() const
{
    // An exact comparison, matching the literal 1.0 that resetTextSize sets.
    return m_model.interfaceScale() != 1.0;
}

void MenuCommands::increaseTextSize()
{
    // The size of a step is decided by KestroveInterfaceScale, here and in decreaseTextSize.
    m_model.setInterfaceScale(model::KestroveInterfaceScale::increased(m_model.interfaceScale()));
}

void MenuCommands::decreaseTextSize()
{
    m_model.setInterfaceScale(model::KestroveInterfaceScale::decreased(m_model.interfaceScale()));
}

void MenuCommands::resetTextSize()
{
    m_model.setInterfaceScale(1.0);
}

bool MenuCommands::checkForUpdatesEnabled() const
{
    return m_updates.isConfigured();
}

void MenuCommands::checkForUpdates()
{
    // Nothing is requested while the updater is not configured, even if the command is called
    // directly.
    if (checkForUpdatesEnabled())
        m_updates.requestUpdate();
}

} // namespace kestrove::ui::shell
