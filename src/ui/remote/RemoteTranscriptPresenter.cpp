/*
 * Adapts one remote model to the shared transcript views and passes retries, branches and prompts
 * back to it. setRemote swaps the entries source, the list model and the signal connections
 * together; the constructor calls it once with null, so a list exists from the start. After that,
 * snapshotChanged and noteEmpty compare fresh values with cached ones, so that the bars and the
 * empty panel are announced when they differ. The revision number tells views that the answers of
 * actionItems or providerMenu may have changed. A one-second timer moves the working line's clock
 * while somebody watches it.
 */
#include "RemoteTranscriptPresenter.h"

#include "RemoteDeferred.h"
#include "RemoteRowRules.h"
#include "RemoteTaskEntriesSource.h"

#include "model/ConversationText.h"
#include "model/ProviderRegistry.h"
#include "platform/Clock.h"
#include "platform/DesktopWords.h"
#include "platform/MessageSpeechController.h"
#include "platform/TerminalHandoff.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/MessageActions.h"
#include "ui/common/RunStatusText.h"
#include "ui/common/TranscriptListModel.h"

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteModel;
using model::AgentProvider;
using model::ChatEntry;

namespace {

// Null stands for the shared controller. The pointer is not owned here, and presenters copy it
// when they are constructed.
platform::MessageSpeechController *g_speech = nullptr;

} // namespace

RemoteTranscriptPresenter::RemoteTranscriptPresenter(QObject *parent)
    : TranscriptPresenterBase(parent)
    , m_speech(g_speech ? g_speech : &platform::MessageSpeechController::shared())
{
    // Another remote model gives other rows.
    connect(this, &RemoteTranscriptPresenter::remoteChanged, this,
        &TranscriptPresenterBase::itemsChanged);
    // Gives workingLine a valid time before the first tick.
    m_now = platform::Clock::shared()->now();
    m_secondTimer.setInterval(1000);
    connect(&m_secondTimer, &QTimer::timeout, this, &RemoteTranscriptPresenter::tickSeconds);
    // The action bar depends on which entry is being read aloud, so a change there needs a new
    // revision besides its own signal.
    connect(m_speech, &platform::MessageSpeechController::speakingEntryIDChanged, this, [this] {
        Q_EMIT speakingChanged();
        bumpRevision();
    });
    // Both pointers are null here, yet setRemote does not return early because m_items is still
    // null. This call creates the empty list that entry() later uses without a null check.
    setRemote(nullptr);
}

RemoteTranscriptPresenter::~RemoteTranscriptPresenter() = default;

void RemoteTranscriptPresenter::setSpeechController(platform::MessageSpeechController *speech)
{
    // Presenters that already exist keep the controller they took at construction.
    g_speech = speech;
}

kestrove::remote::MacRemoteModel *RemoteTranscriptPresenter::remote() const
{
    return m_remote;
}

void RemoteTranscriptPresenter::setRemote(kestrove::remote::MacRemoteModel *remote)
{
    // The test of m_items lets the constructor's first call through; later calls with the same
    // model change nothing.
    if (m_items && remote == m_remote)
        return;
    // Drops the old model's connections to this presenter, so its late signals cannot touch the
    // new rows. If that model was already destroyed, the QPointer is null and Qt has removed them.
    if (m_remote)
        QObject::disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    // The rows of another model start afresh.
    auto *oldItems = m_items;
    // The old pair stays alive until the end of this method, while views may still hold it.
    auto *oldSource = m_source;
    m_source = new RemoteTaskEntriesSource(m_remote, this);
    m_items
        = new transcript::TranscriptListModel(*m_source, std::make_unique<RemoteRowRules>(), this);
    connect(m_items, &transcript::TranscriptListModel::countChanged, this,
        &RemoteTranscriptPresenter::noteEmpty);
    if (m_remote) {
        RemoteNavigationRelease::attach(m_remote);
        connect(m_remote, &MacRemoteModel::snapshotChanged, this,
            &RemoteTranscriptPresenter::snapshotChanged);
        connect(m_remote, &MacRemoteModel::connectionStateChanged, this,
            &RemoteTranscriptPresenter::snapshotChanged);
        // The empty panel's sentence names the selected project, so it can change without a new
        // snapshot.
        connect(m_remote, &MacRemoteModel::selectedWorkspaceIDChanged, this,
            &RemoteTranscriptPresenter::noteEmpty);
        connect(m_remote, &MacRemoteModel::transcriptNavigationChanged, this,
            &RemoteTranscriptPresenter::navigationChanged);
        // Another task silences a reading in progress.
        connect(m_remote, &MacRemoteModel::selectedThreadIDChanged, this, [this] {
            m_speech->stop();
            Q_EMIT workingLineChanged();
        });
    }
    // Fills the caches from the new model before any signal goes out. Otherwise the first
    // snapshotChanged would compare this model's values with those of the previous one.
    m_showsEmpty = showsEmpty();
    m_emptyDetail = emptyDetail();
    m_working = working();
    m_connected = connected();
    m_providers = availableProviders();
    // Also raises itemsChanged through the constructor's connection, so views fetch the new list
    // here, while the old one still exists.
    Q_EMIT remoteChanged();
    Q_EMIT emptyChanged();
    Q_EMIT workingChanged();
    Q_EMIT navigationChanged();
    bumpRevision();
    // The list model goes before the source because it was built on a reference to that source.
    delete oldItems;
    delete oldSource;
}

void RemoteTranscriptPresenter::snapshotChanged()
{
    // Only what the bars, the working line and the empty panel read: a streamed chunk
    // changes none of it.
    const bool working = this->working();
    const bool connected = this->connected();
    const auto providers = availableProviders();
    // These three values feed the bars: connected and working decide canBranch, and the providers
    // fill the retry menu.
    const bool bars = working != m_working || connected != m_connected || providers != m_providers;
    if (working != m_working) {
        m_working = working;
        Q_EMIT workingChanged();
    }
    m_connected = connected;
    m_providers = providers;
    // Sent on each snapshot during a run, even if nothing above differs, because the activity
    // times or the provider label may have moved.
    if (working)
        Q_EMIT workingLineChanged();
    // Comes after the caches are updated, and once at most, however many of the three values
    // changed.
    if (bars)
        bumpRevision();
    noteEmpty();
}

// Runs after list, workspace, snapshot and connection changes alike. The comparison keeps
// emptyChanged quiet unless the panel's visibility or wording really differs.
void RemoteTranscriptPresenter::noteEmpty()
{
    const bool shows = showsEmpty();
    const QString detail = emptyDetail();
    if (shows == m_showsEmpty && detail == m_emptyDetail)
        return;
    m_showsEmpty = shows;
    m_emptyDetail = detail;
    Q_EMIT emptyChanged();
}

bool RemoteTranscriptPresenter::working() const
{
    return m_remote && m_remote->isHostWorking();
}

bool RemoteTranscriptPresenter::connected() const
{
    return m_remote && m_remote->isConnected();
}

RunStatusText::WorkingLine RemoteTranscriptPresenter::workingLine() const
{
    // The conditional yields a temporary optional, which the const reference keeps alive until the
    // method returns.
    const auto &snapshot = m_remote ? m_remote->snapshot() : std::nullopt;
    const QString label = snapshot ? snapshot->activeProviderLabel : QStringLiteral("Agent");
    // Without an activity both times equal m_now, so the line starts at zero elapsed time. With
    // one, a missing start or last-activity time falls back to the time of its update.
    QDateTime startedAt = m_now;
    QDateTime lastActivityAt = m_now;
    if (const auto activity = m_remote ? m_remote->selectedActivity() : std::nullopt) {
        startedAt = activity->startedAt.value_or(activity->updatedAt);
        lastActivityAt = activity->lastActivityAt.value_or(activity->updatedAt);
    }
    return RunStatusText::workingLine(
        label, startedAt, lastActivityAt, QStringLiteral("on the host"), m_now);
}

void RemoteTranscriptPresenter::watchSeconds(bool on)
{
    // Counts watchers, so several views can share one timer. Two calls with true give 2, one with
    // false leaves 1 and the timer runs on, and the next false gives 0 and stops it. A surplus
    // false stays at 0 instead of going negative.
    m_secondWatchers = std::max(0, m_secondWatchers + (on ? 1 : -1));
    if (m_secondWatchers > 0 && !m_secondTimer.isActive()) {
        // m_now may be old after a pause, so it is refreshed at once rather than a second later.
        tickSeconds();
        m_secondTimer.start();
    } else if (m_secondWatchers == 0) {
        m_secondTimer.stop();
    }
}

void RemoteTranscriptPresenter::tickSeconds()
{
    // workingLine reads this stored time and not the clock, so reads between two ticks agree with
    // each other.
    m_now = platform::Clock::shared()->now();
    Q_EMIT workingLineChanged();
}

QString RemoteTranscriptPresenter::speakingEntryID() const
{
    return m_speech->speakingEntryID();
}

// actionItems takes a revision argument that it ignores: a binding that passes this number is
// evaluated again when it changes.
void RemoteTranscriptPresenter::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

QString RemoteTranscriptPresenter::navigationEntryID() const
{
    return m_remote ? m_remote->transcriptNavigationEntryID() : QString();
}

QString RemoteTranscriptPresenter::navigationID() const
{
    if (!m_remote || !m_remote->transcriptNavigation())
        return {};
    // Written without braces; finishNavigation parses the same form back into a QUuid.
    return m_remote->transcriptNavigation()->id.toString(QUuid::WithoutBraces);
}

void RemoteTranscriptPresenter::finishNavigation(const QString &requestID)
{
    if (m_remote)
        m_remote->finishTranscriptNavigation(QUuid::fromString(requestID));
}

// Searches from the newest entry back, so the last one wins if an id occurs twice. The pointer
// refers into the list's own storage: use it at once and do not keep it across a change of the
// entries.
const ChatEntry *RemoteTranscriptPresenter::entry(const QString &entryID) const
{
    const QList<ChatEntry> &entries = m_items->entries();
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries.at(i).id == entryID)
            return &entries.at(i);
    }
    return nullptr;
}

std::optional<QString> RemoteTranscriptPresenter::retryPrompt(const QString &entryID) const
{
    const ChatEntry *found = entry(entryID);
    if (!found)
        return std::nullopt;
    // The whole list goes along with the entry, since the prompt to retry may have to be found in
    // another entry.
    return MessageActions::retryPrompt(*found, &m_items->entries());
}

QVariantList RemoteTranscriptPresenter::actionItems(const QString &entryID, bool copied, int) const
{
    const ChatEntry *found = entry(entryID);
    if (!found)
        return {};
    MessageActions::HostContext context;
    // Either the caller's own mark or a copy made through copyEntry counts.
    context.copied = copied || m_copied.contains(entryID);
    const QString speaking = m_speech->speakingEntryID();
    // Left unset while nothing is read aloud, so that an empty id is not taken for an entry.
    if (!speaking.isEmpty())
        context.speakingEntryID = speaking;
    // Branching needs a connected host that is idle; a run in progress disables it until
    // snapshotChanged bumps the revision.
    context.canBranch = connected() && !working();
    context.entries = &m_items->entries();
    QVariantList list;
    for (const auto &item : MessageActions::hostItems(*found, context)) {
        list.append(
            QVariantMap { { QStringLiteral("action"), MessageActions::actionName(item.action) },
                { QStringLiteral("icon"), item.icon }, { QStringLiteral("label"), item.label },
                { QStringLiteral("enabled"), item.enabled } });
    }
    return list;
}

QList<AgentProvider> RemoteTranscriptPresenter::availableProviders() const
{
    QList<AgentProvider> list;
    if (!m_remote || !m_remote->snapshot() || !m_remote->snapshot()->providers)
        return list;
    for (const auto &descriptor : *m_remote->snapshot()->providers) {
        if (!descriptor.available)
            continue;
        // A host may list a provider id that this program does not know. Such ids are left out,
        // and the host's order is kept for the rest.
        if (const auto provider = model::fromRawValue<AgentProvider>(descriptor.id))
            list.append(*provider);
    }
    return list;
}

QVariantList RemoteTranscriptPresenter::providerMenu() const
{
    QVariantList list;
    // This entry and the separator are present even with no remote model or no available provider,
    // so the menu then has two items.
    list.append(QVariantMap { { QStringLiteral("provider"), QString() },
        { QStringLiteral("title"), QStringLiteral("Same route") },
        { QStringLiteral("enabled"), true } });
    list.append(QVariantMap { { QStringLiteral("separator"), true } });
    for (const AgentProvider provider : availableProviders()) {
        list.append(QVariantMap { { QStringLiteral("provider"), model::rawValue(provider) },
            { QStringLiteral("title"),
                QStringLiteral("Retry with ")
                    + model::ProviderRegistry::descriptor(provider).shortLabel },
            { QStringLiteral("enabled"), true } });
    }
    return list;
}

bool RemoteTranscriptPresenter::copyText(const QString &text)
{
    platform::Clipboard::shared().setText(text);
    return true;
}

bool RemoteTranscriptPresenter::copyEntry(const QString &entryID)
{
    const ChatEntry *found = entry(entryID);
    // An unknown id leaves the clipboard and the marks untouched.
    if (!found || !copyText(found->text))
        return false;
    m_copied.append(entryID);
    Q_EMIT copiedChanged();
    bumpRevision();
    // Every copy resets the mark on its own schedule, also after a later copy.
    QPointer<RemoteTranscriptPresenter> self(this);
    // Captures the id rather than the entry pointer, because the rows may have been replaced by
    // the time this runs. The guarded pointer covers a presenter destroyed in between.
    RemoteDeferred::schedule(kCopiedResetMs, this, [self, entryID] {
        if (!self || !self->m_copied.contains(entryID))
            return;
        self->m_copied.removeAll(entryID);
        Q_EMIT self->copiedChanged();
        self->bumpRevision();
    });
    return true;
}

void RemoteTranscriptPresenter::toggleSpeech(const QString &entryID)
{
    // Passes the text along with the id; the change comes back through speakingEntryIDChanged.
    if (const ChatEntry *found = entry(entryID))
        m_speech->toggle(found->id, found->text);
}

void RemoteTranscriptPresenter::retry(const QString &entryID)
{
    retryWith(entryID, {});
}

void RemoteTranscriptPresenter::retryWith(const QString &entryID, const QString &provider)
{
    // Nothing is sent when the entry is gone or has no prompt to retry, even if a provider was
    // chosen.
    const auto prompt = retryPrompt(entryID);
    if (!m_remote || !prompt)
        return;
    m_remote->branchAndSend(entryID, *prompt, model::fromRawValue<AgentProvider>(provider));
}

void RemoteTranscriptPresenter::branch(const QString &entryID)
{
    if (m_remote)
        m_remote->branchThread(entryID);
}

bool RemoteTranscriptPresenter::canCreateBranch(const QString &prompt) const
{
    // Blank text is refused, but the trimming serves this test alone: createBranch sends the
    // prompt with its outer spaces intact.
    return !prompt.trimmed().isEmpty();
}

void RemoteTranscriptPresenter::createBranch(const QString &entryID, const QString &prompt)
{
    // Checks the prompt again, so a caller that skipped canCreateBranch cannot send a blank one.
    if (m_remote && canCreateBranch(prompt))
        m_remote->branchAndSend(entryID, prompt, std::nullopt);
}

QString RemoteTranscriptPresenter::editSheetTitle() const
{
    return QStringLiteral("Edit and branch on host");
}

QString RemoteTranscriptPresenter::editSheetDetail() const
{
    return QStringLiteral("The original host conversation stays intact. kestrove creates a branch "
                          "before this message and runs "
                          "the edited prompt in an isolated worktree when Git is available.");
}

bool RemoteTranscriptPresenter::showsEmpty() const
{
    return !m_items || m_items->entryCount() == 0;
}

QString RemoteTranscriptPresenter::emptyDetail() const
{
    // Each part has its own fallback. Host "studio" with project "api" gives "Commands run on
    // studio inside api."; without a workspace the end reads "inside the selected project."
    const QString host = m_remote && m_remote->snapshot()
        ? m_remote->snapshot()->hostName
        : platform::DesktopWords::say(QStringLiteral("the host Mac"));
    const auto workspace = m_remote ? m_remote->selectedWorkspace() : std::nullopt;
    const QString project = workspace ? workspace->name : QStringLiteral("the selected project");
    return QStringLiteral("Commands run on ") + host + QStringLiteral(" inside ") + project + u'.';
}

// sendStarter sends the title it is given as the prompt, so rewording a title here also changes
// what the agent is asked.
QList<transcript::StarterChip> RemoteTranscriptPresenter::starters()
{
    return {
        { QStringLiteral("Explain this project"), QStringLiteral("doc.text.magnifyingglass") },
        { QStringLiteral("Find and fix a bug"), QStringLiteral("ladybug") },
        { QStringLiteral("Run the tests"), QStringLiteral("checkmark.circle") },
    };
}

void RemoteTranscriptPresenter::sendStarter(const QString &title)
{
    if (m_remote)
        m_remote->sendPrompt(title);
}

} // namespace kestrove::ui::remote
