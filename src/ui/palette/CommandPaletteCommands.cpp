/*
 * Builds the command palette's actions from the current state of the application model, the paired
 * host and the speech controller. Titles and enablement are a snapshot taken when `actions` runs,
 * while most callbacks look at the state again when chosen, because it may have changed in
 * between. Stop, retry and recent-task navigation go to the paired host while the remote section
 * is selected, and to the local model otherwise. The actions carry their own callbacks and do not
 * need this object to stay alive, but they do need the models behind it.
 */
#include "ui/palette/CommandPaletteCommands.h"

#include "engine/AppModel.h"
#include "engine/ForkAndCompare.h"
#include "engine/PromptPipeline.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"
#include "model/ConversationText.h"
#include "platform/DesktopHandoff.h"
#include "platform/DesktopWords.h"
#include "platform/MessageSpeechController.h"
#include "platform/TerminalHandoff.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/WindowPanels.h"

#include <QKeySequence>

namespace kestrove::ui::palette {

using model::AppSection;
using model::ChatEntryKind;

namespace {

using Kind = model::ConnectionState::Kind;

} // namespace

// The models are kept by reference and end up in the callbacks of the actions, so they must
// outlive both this object and any action list made from it. `panels` may be null and
// `chooseProject` may be empty; both are tested before use.
CommandPaletteCommands::CommandPaletteCommands(engine::AppModel &model,
    common::WindowPanels *panels, remote::MacRemoteModel &remote,
    platform::MessageSpeechController &speech, std::function<void()> chooseProject)
    : m_model(model)
    , m_panels(panels)
    , m_remote(remote)
    , m_speech(speech)
    , m_chooseProject(std::move(chooseProject))
{
}

QString CommandPaletteCommands::shortcutText(const QString &portable)
{
    // Shortcuts are written in portable form and shown in the platform's own notation, so "Ctrl+N"
    // appears with the Command symbol on macOS.
    return QKeySequence(portable, QKeySequence::PortableText).toString(QKeySequence::NativeText);
}

bool CommandPaletteCommands::inRemote() const
{
    return m_model.selectedSection() == AppSection::remote;
}

bool CommandPaletteCommands::canStopCurrentTask() const
{
    if (inRemote())
        return m_remote.isHostWorking();
    // A run that is still connecting can already be stopped; any other local state leaves nothing
    // to stop.
    const Kind kind = m_model.connectionState().kind();
    return kind == Kind::connecting || kind == Kind::working;
}

void CommandPaletteCommands::stopCurrentTask() const
{
    if (inRemote())
        m_remote.cancel();
    else
        m_model.stopWorking();
}

// Needs an earlier user message as well as a free target. The host must be connected and idle,
// whereas the local model answers for itself through `canSubmitPrompt`.
bool CommandPaletteCommands::canRetryLatestRequest() const
{
    if (!latestUserEntry())
        return false;
    if (inRemote())
        return m_remote.isConnected() && !m_remote.isHostWorking();
    return m_model.canSubmitPrompt();
}

void CommandPaletteCommands::retryLatestRequest() const
{
    // Looked up again instead of being passed in, so the newest request at the time of the choice
    // is sent, and nothing happens if the conversation has none by then.
    const auto entry = latestUserEntry();
    if (!entry)
        return;
    if (inRemote())
        m_remote.branchAndSend(entry->id, entry->text);
    else
        m_model.forkAndCompare().branchAndSend(entry->id, entry->text, std::nullopt);
}

// Counts the tasks that `selectAdjacentRecentTask` can step through; both choose host or local by
// the same test, so the count and the move refer to the same list.
int CommandPaletteCommands::recentTaskNavigationCount() const
{
    if (inRemote())
        return m_remote.recentTaskCount();
    return int(m_model.runActivities().recentTaskReferences().size());
}

// An `offset` of -1 goes to the previous task and 1 to the next.
void CommandPaletteCommands::selectAdjacentRecentTask(int offset) const
{
    if (inRemote())
        m_remote.selectAdjacentRecentTask(offset);
    else
        m_model.runActivities().selectAdjacentRecentTask(offset);
}

// Gives the conversation that the copy, speak and retry commands work on. The Imagine section has
// none, so those lookups come back empty there, as they do when no thread is selected in chat or
// code.
QList<model::ChatEntry> CommandPaletteCommands::activeEntries() const
{
    switch (m_model.selectedSection()) {
    case AppSection::chat:
    case AppSection::build:
        if (const auto thread = m_model.selectedThread())
            return thread->entries;
        return {};
    case AppSection::imagine:
        return {};
    case AppSection::remote:
        return m_remote.entries();
    }
    // Reached only for a value outside the listed sections; the switch has no default, so
    // compilers can warn when a new section is not handled.
    return {};
}

namespace {

// Walks backwards and stops at the first match, so the newest entry wins. It returns a copy,
// because the callers pass a temporary list that is gone once the call ends.
std::optional<model::ChatEntry> lastOfKind(
    const QList<model::ChatEntry> &entries, ChatEntryKind kind)
{
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->kind == kind)
            return *it;
    }
    return std::nullopt;
}

} // namespace

std::optional<model::ChatEntry> CommandPaletteCommands::latestUserEntry() const
{
    return lastOfKind(activeEntries(), ChatEntryKind::user);
}

std::optional<model::ChatEntry> CommandPaletteCommands::latestAssistantEntry() const
{
    return lastOfKind(activeEntries(), ChatEntryKind::assistant);
}

std::optional<model::ChatEntry> CommandPaletteCommands::latestSpeakableEntry() const
{
    // Only the newest answer is considered: if it cannot be spoken, the result is empty and no
    // older answer takes its place.
    const auto entry = latestAssistantEntry();
    if (entry && model::SpokenText::isSpeakable(entry->text))
        return entry;
    return std::nullopt;
}

// Order matters here: check that sending is possible, secure review mode, close the palette, then
// send. A failed check returns before anything has changed, leaving the mode and the palette as
// they were.
void CommandPaletteCommands::reviewCurrentChanges() const
{
    if (!m_model.canSend())
        return;
    // Review mode must hold before the prompt goes out: while it cannot be set, the prompt
    // would run in the current mode, which may edit.
    if (m_model.workflowMode() != model::TaskWorkflowMode::review
        && !m_model.canChangePermissionMode())
        return;
    m_model.setWorkflowMode(model::TaskWorkflowMode::review);
    if (m_panels)
        m_panels->closePalette();
    m_model.send(kReviewPrompt, {});
}

void CommandPaletteCommands::refreshOrReconnect() const
{
    // The section changes first, so the user is looking at the remote view whichever of the two
    // requests follows.
    m_model.setSelectedSection(AppSection::remote);
    if (m_remote.isConnected())
        m_remote.send(remote::RemoteEnvelope::make(QStringLiteral("refresh")));
    else
        m_remote.reconnect();
}

// Offers the pin command for the selected host project in the remote section, else for the
// selected local project. With neither, or with only a general workspace, there is no command at
// all rather than a disabled one.
std::optional<CommandPaletteAction> CommandPaletteCommands::pinCommand() const
{
    // Shared by the host and local cases, so both have the same title, icon and keywords; only the
    // end of the detail sentence and the callback differ.
    auto make = [](const QString &name, bool pinned, const QString &tail) {
        CommandPaletteAction action;
        action.title = pinned ? QStringLiteral("Unpin current project")
                              : QStringLiteral("Pin current project");
        action.detail = QStringLiteral("Keep ") + name + QLatin1Char(' ') + tail;
        action.icon = pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin");
        action.keywords = QStringLiteral("favorite workspace organize");
        return action;
    };
    if (inRemote()) {
        // The host may leave these flags out: a missing `isGeneral` counts as an ordinary project
        // and a missing `isPinned` as not pinned. If no host project qualifies, control falls
        // through to the local selection below.
        if (const auto host = m_remote.selectedWorkspace();
            host && !host->isGeneral.value_or(false)) {
            const bool pinned = host->isPinned.value_or(false);
            CommandPaletteAction action = make(host->name, pinned,
                pinned ? QStringLiteral("in its normal alphabetical position.")
                       : platform::DesktopWords::say(
                           QStringLiteral("near the top of the paired Mac project list.")));
            action.enabled = m_remote.isConnected();
            remote::MacRemoteModel *remote = &m_remote;
            const QString id = host->id;
            // The id and the pin state are captured by value, so the action does what its title
            // said even if the selection moves on. An action titled "Unpin current project" sends
            // `isPinned` false each time it runs, instead of flipping whatever the host holds by
            // then.
            action.perform = [remote, id, pinned] {
                remote::RemoteEnvelope envelope
                    = remote::RemoteEnvelope::make(QStringLiteral("set_workspace_pinned"));
                envelope.workspaceID = id;
                envelope.isPinned = !pinned;
                remote->send(envelope);
            };
            return action;
        }
    }
    const auto workspace = m_model.selectedWorkspace();
    if (!workspace || m_model.isGeneralWorkspace(*workspace))
        return std::nullopt;
    const bool pinned = workspace->isPinned;
    CommandPaletteAction action = make(workspace->name, pinned,
        pinned ? QStringLiteral("in its normal alphabetical position.")
               : QStringLiteral("near the top of the project list."));
    engine::AppModel *model = &m_model;
    const QUuid id = workspace->id;
    // As in the host case, the captured state decides the new one: `pinned` false when the list
    // was built means the project is set to pinned.
    action.perform
        = [model, id, pinned] { model->threadManagement().setWorkspacePinned(id, !pinned); };
    return action;
}

// The order of the appends is the order of the returned list, with the pin command put in last at
// a fixed place. Commands that cannot be used now stay in the list with `enabled` false.
QList<CommandPaletteAction> CommandPaletteCommands::actions() const
{
    const AppSection section = m_model.selectedSection();
    const bool remoteSection = section == AppSection::remote;
    const bool chatLike = section == AppSection::chat || section == AppSection::imagine;
    const bool hostConnected = m_remote.isConnected();
    // Both parts must hold: an id has to be set and it has to lead to a workspace that can be
    // found.
    const bool projectSelected
        = m_model.selectedWorkspaceID().has_value() && m_model.selectedWorkspace().has_value();
    // Used for the wording, icon and enablement only; the callback asks the speech controller
    // again.
    const bool speaking = !m_speech.speakingEntryID().isEmpty();
    // Callbacks capture this copy instead of `this`, which would dangle if the actions were kept
    // longer than the object that built them. The copy refers to the same models, so its methods
    // still see live state.
    const CommandPaletteCommands self = *this;
    engine::AppModel *model = &m_model;
    remote::MacRemoteModel *remote = &m_remote;
    platform::MessageSpeechController *speech = &m_speech;

    auto command = [](QString title, QString detail, QString icon, const char *keys,
                       QString keywords, bool enabled, std::function<void()> perform) {
        CommandPaletteAction action;
        action.title = std::move(title);
        action.detail = std::move(detail);
        action.icon = std::move(icon);
        // A null `keys` leaves the shortcut unset, for commands reached only through the palette.
        if (keys)
            action.shortcut = shortcutText(QString::fromLatin1(keys));
        action.keywords = std::move(keywords);
        action.enabled = enabled;
        action.perform = std::move(perform);
        return action;
    };
    // Returns a callback rather than switching now. The inner lambda copies the pointer and the
    // target, since both helpers here are locals that end with this method.
    auto setSection = [model](AppSection target) {
        return [model, target] { model->setSelectedSection(target); };
    };
    auto setMode = [model](model::TaskWorkflowMode mode) {
        return [model, mode] { model->setWorkflowMode(mode); };
    };

    QList<CommandPaletteAction> list;
    // Twenty commands are appended below and the pin command may join them, so 21 avoids a
    // reallocation.
    list.reserve(21);
    // The title follows the section: "New chat" in chat and Imagine, "New task" in code and
    // remote. Enablement depends on the host connection in the remote section and on a selected
    // project elsewhere. The callback reads the section again, so the new thread is made where the
    // user is when choosing it.
    list.append(command(chatLike ? QStringLiteral("New chat") : QStringLiteral("New task"),
        remoteSection
            ? platform::DesktopWords::say(QStringLiteral("Start a task on the paired Mac"))
            : chatLike ? QStringLiteral("Start a general conversation")
                       : QStringLiteral("Start a task in the current project"),
        QStringLiteral("square.and.pencil"), "Ctrl+N", QStringLiteral("chat task thread"),
        remoteSection ? hostConnected : projectSelected, [model, remote] {
            if (model->selectedSection() == AppSection::remote)
                remote->newThread();
            else
                model->threadManagement().newThread(std::nullopt);
        }));
    list.first().accent = true;
    list.append(command(QStringLiteral("Focus composer"),
        QStringLiteral("Return to the prompt box without leaving the active task"),
        QStringLiteral("text.cursor"), "Ctrl+L", QStringLiteral("prompt input"),
        remoteSection ? remote->hasSelectedThread() : projectSelected, [model, panels = m_panels] {
            // The pipeline, when there is one, takes over the whole request. Without it the
            // fallback leaves Imagine for chat and closes the palette.
            if (auto *pipeline = model->promptPipeline()) {
                pipeline->focusComposer();
                return;
            }
            if (model->selectedSection() == AppSection::imagine)
                model->setSelectedSection(AppSection::chat);
            if (panels)
                panels->closePalette();
        }));
    list.append(command(QStringLiteral("Stop current task"),
        remoteSection ? platform::DesktopWords::say(
            QStringLiteral("Stop the active provider on the paired Mac"))
                      : QStringLiteral("Stop the active provider while keeping this conversation"),
        QStringLiteral("stop.circle.fill"), "Ctrl+.",
        QStringLiteral("cancel interrupt generation agent"), canStopCurrentTask(),
        [self] { self.stopCurrentTask(); }));
    list.append(command(QStringLiteral("Retry latest request in a new branch"),
        QStringLiteral("Keep this conversation unchanged and resend its newest request"),
        QStringLiteral("arrow.clockwise"), nullptr,
        QStringLiteral("regenerate again recover resend prompt"), canRetryLatestRequest(),
        [self] { self.retryLatestRequest(); }));
    // One recent task alone gives nowhere to go, so a count of 1 disables both commands and 2
    // enables them.
    const bool canNavigate = recentTaskNavigationCount() > 1;
    list.append(command(QStringLiteral("Previous recent task"),
        QStringLiteral("Move to the previous conversation in recent activity order"),
        QStringLiteral("arrow.up"), "Ctrl+Alt+Up",
        QStringLiteral("switch conversation history newer"), canNavigate,
        [self] { self.selectAdjacentRecentTask(-1); }));
    list.append(command(QStringLiteral("Next recent task"),
        QStringLiteral("Move to the next conversation in recent activity order"),
        QStringLiteral("arrow.down"), "Ctrl+Alt+Down",
        QStringLiteral("switch conversation history older"), canNavigate,
        [self] { self.selectAdjacentRecentTask(1); }));
    list.append(command(QStringLiteral("Copy latest response"),
        QStringLiteral("Copy the newest assistant response in this conversation"),
        QStringLiteral("doc.on.doc"), "Ctrl+Shift+C", QStringLiteral("answer clipboard"),
        latestAssistantEntry().has_value(), [self] {
            // The answer is fetched when the command runs, so a response that arrived after the
            // list was built is the one copied.
            if (const auto entry = self.latestAssistantEntry())
                platform::Clipboard::shared().setText(entry->text);
        }));
    // One command both starts and stops reading. It stays enabled while something is being read
    // even if the current conversation has nothing speakable, since otherwise the reading could
    // not be stopped from here.
    list.append(command(speaking ? QStringLiteral("Stop reading aloud")
                                 : QStringLiteral("Read latest response aloud"),
        speaking ? QStringLiteral("Stop the response currently being read")
                 : platform::DesktopWords::say(
                     QStringLiteral("Use the Mac system voice for the newest assistant response")),
        speaking ? QStringLiteral("stop.circle") : QStringLiteral("speaker.wave.2"), "Ctrl+Alt+R",
        QStringLiteral("speak listen voice audio"), speaking || latestSpeakableEntry().has_value(),
        [self, speech] {
            // Speech may have started or ended since the title was chosen, so the live state
            // decides: anything being read is stopped, and only silence leads to a new reading.
            if (!speech->speakingEntryID().isEmpty()) {
                speech->stop();
                return;
            }
            if (const auto entry = self.latestSpeakableEntry())
                speech->toggle(entry->id, entry->text);
        }));
    list.append(
        command(QStringLiteral("Open Chat"), QStringLiteral("Use the calm conversation workspace"),
            QStringLiteral("bubble.left.and.bubble.right"), "Ctrl+1",
            QStringLiteral("conversation assistant"), true, setSection(AppSection::chat)));
    list.append(command(QStringLiteral("Open Code"),
        QStringLiteral("Use project tools, approvals, changes, and review"),
        QStringLiteral("chevron.left.forwardslash.chevron.right"), "Ctrl+2",
        QStringLiteral("agent build codex"), true, setSection(AppSection::build)));
    // Copied into a local so that the callback owns its own function and does not reach back into
    // this object.
    const std::function<void()> chooseProject = m_chooseProject;
    list.append(command(QStringLiteral("Open project\u2026"),
        QStringLiteral("Add a local folder to kestrove"), QStringLiteral("folder.badge.plus"),
        "Ctrl+O", QStringLiteral("workspace directory"), true, [chooseProject] {
            if (chooseProject)
                chooseProject();
        }));
    // The three mode commands are always enabled and only set the mode; unlike "Review current
    // changes", they send no prompt.
    list.append(command(QStringLiteral("Build mode"),
        QStringLiteral("Inspect, edit, run checks, and finish the requested change."),
        QStringLiteral("hammer.fill"), nullptr, QStringLiteral("implement edit"), true,
        setMode(model::TaskWorkflowMode::build)));
    list.append(command(QStringLiteral("Plan mode"),
        QStringLiteral("Ask the selected provider to investigate and propose a reviewable plan "
                       "before editing."),
        QStringLiteral("list.bullet.clipboard.fill"), nullptr,
        QStringLiteral("investigate research"), true, setMode(model::TaskWorkflowMode::plan)));
    list.append(command(QStringLiteral("Review mode"),
        QStringLiteral("Inspect the current work for correctness, regressions, and missing "
                       "validation before making changes."),
        QStringLiteral("doc.text.magnifyingglass"), nullptr, QStringLiteral("diff inspect"), true,
        setMode(model::TaskWorkflowMode::review)));
    // The same condition that `reviewCurrentChanges` tests before it sets the mode; keep the two
    // in step, or the palette offers a command that returns without doing anything. Whether a
    // prompt can be sent is left to that method.
    const bool reviewModeReachable = m_model.workflowMode() == model::TaskWorkflowMode::review
        || m_model.canChangePermissionMode();
    list.append(command(QStringLiteral("Review current changes"),
        QStringLiteral("Ask the active subscription to inspect the Git diff"),
        QStringLiteral("checkmark.bubble"), nullptr, QStringLiteral("git diff bugs"),
        projectSelected && !m_model.gitSnapshot().files.isEmpty() && reviewModeReachable,
        [self] { self.reviewCurrentChanges(); }));
    list.append(command(QStringLiteral("Open Imagine"),
        QStringLiteral("Generate and browse Grok Imagine media"),
        QStringLiteral("sparkles.rectangle.stack.fill"), "Ctrl+3", QStringLiteral("image video"),
        true, setSection(AppSection::imagine)));
    list.append(command(QStringLiteral("Open Remote Control"),
        QStringLiteral("Control a paired kestrove host"),
        QStringLiteral("desktopcomputer.and.macbook"), "Ctrl+4",
        QStringLiteral("host connect relay"), true, setSection(AppSection::remote)));
    // Without a connection the command needs a saved pairing to reconnect with, so an empty
    // pairing input disables it. The wording reflects the connection when the list was built,
    // while `refreshOrReconnect` tests it again.
    list.append(
        command(hostConnected ? platform::DesktopWords::say(QStringLiteral("Refresh paired Mac"))
                              : platform::DesktopWords::say(QStringLiteral("Reconnect paired Mac")),
            hostConnected ? QStringLiteral("Request the latest tasks and activity from the host")
                          : QStringLiteral("Reconnect using the saved host pairing"),
            hostConnected ? QStringLiteral("arrow.clockwise")
                          : QStringLiteral("bolt.horizontal.circle"),
            nullptr, QStringLiteral("remote host reconnect refresh lan relay"),
            hostConnected || !m_remote.pairingInput().isEmpty(),
            [self] { self.refreshOrReconnect(); }));
    list.append(command(QStringLiteral("Open project in Terminal"),
        QStringLiteral("Start a shell at the selected project"), QStringLiteral("terminal"),
        nullptr, QStringLiteral("shell command line"), projectSelected,
        [model] { model->openProjectInTerminal(); }));
    list.append(command(platform::DesktopWords::say(QStringLiteral("Reveal project in Finder")),
        QStringLiteral("Show the selected folder"), QStringLiteral("folder"), nullptr,
        QStringLiteral("files"), projectSelected, [model] {
            // The folder is resolved when the command runs, and nothing is shown if there is no
            // effective path by then.
            if (const auto path = model->effectiveWorkspacePath())
                platform::DesktopHandoff::shared().reveal(*path);
        }));
    // Index 2 places it after "Focus composer" and before "Stop current task". Inserting it at the
    // end of the build keeps the accented first command in place and needs at least two entries,
    // which the unconditional appends above provide.
    if (auto pin = pinCommand())
        list.insert(2, std::move(*pin));
    return list;
}

} // namespace kestrove::ui::palette
