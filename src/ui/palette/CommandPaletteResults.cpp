/*
 * Builds the command palette's rows as a Qt list model from the command table, the local
 * conversations and the remote host's snapshot. Source signals and query edits mark the rows dirty
 * and post a refresh; the rebuild then either updates rows in place or resets the model, depending
 * on whether the ids still match. A typed search outlives single rebuilds: it shares one folding
 * cache with timers that work in short slices on this thread, and background results come back
 * through joinFolds(). The selection is kept as a row id, not a position, so it follows its row
 * through rebuilds. Running a row closes the palette before the row's action is called.
 */
#include "ui/palette/CommandPaletteResults.h"

#include "engine/AppModel.h"
#include "engine/DraftsAndNavigation.h"
#include "model/ProviderRegistry.h"
#include "model/Uuid.h"
#include "platform/MessageSpeechController.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/BestHits.h"
#include "ui/common/TimeOrder.h"
#include "ui/common/WindowPanels.h"
#include "ui/palette/CommandPaletteCommands.h"
#include "ui/palette/CommandPaletteSearch.h"

#include <QHash>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace kestrove::ui::palette {

using model::AppSection;

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");
// How long one event-loop turn takes in folded conversations.
constexpr qint64 kJoinMilliseconds = 6;
// One slice of listing ahead. Its timer rearms at interval 0 until the listing is done, so input
// is handled between slices.
constexpr qint64 kListAheadMilliseconds = 4;
constexpr qint64 kFoldAheadMilliseconds = 4;
// How much folded text one event-loop turn searches ahead for the shown query: about a
// millisecond's scan.
constexpr qsizetype kSearchAheadBytes = 2 * 1024 * 1024;

// Host data names a provider as optional text. Without it the row gets no provider, and
// ProviderRole then gives an empty label.
std::optional<model::AgentProvider> providerOf(const std::optional<QString> &raw)
{
    if (!raw)
        return std::nullopt;
    return model::fromRawValue<model::AgentProvider>(*raw);
}

QString messageIcon(model::ChatEntryKind kind)
{
    switch (kind) {
    case model::ChatEntryKind::user:
        return QStringLiteral("person.fill");
    case model::ChatEntryKind::assistant:
        return QStringLiteral("sparkles");
    default:
        return QStringLiteral("info.circle");
    }
}

// Host entries carry their kind as text, which is compared exactly; any other spelling or unknown
// kind falls through to the info icon.
QString hostMessageIcon(const QString &kind)
{
    if (kind == QLatin1String("user"))
        return QStringLiteral("person.fill");
    if (kind == QLatin1String("assistant"))
        return QStringLiteral("sparkles");
    return QStringLiteral("info.circle");
}

// Local rows run from Imagine or Remote switch to Chat first.
void enterLocalSection(engine::AppModel *model)
{
    // Only these two sections are left for Chat. From any other section the row opens without a
    // change of section here.
    const AppSection section = model->selectedSection();
    if (section == AppSection::imagine || section == AppSection::remote)
        model->setSelectedSection(AppSection::chat);
}

// Host rows open the task in the Remote section, at the message when one is given.
std::function<void()> openHostTask(QPointer<engine::AppModel> model,
    QPointer<remote::MacRemoteModel> remote, const QString &workspaceID, const QString &threadID,
    const std::optional<QString> &entryID = std::nullopt)
{
    // Everything is captured by value, the models as QPointer, because the row can be run after
    // the snapshot it was built from has been replaced or a model has been destroyed.
    return [model, remote, workspaceID, threadID, entryID] {
        if (model)
            model->setSelectedSection(AppSection::remote);
        if (!remote)
            return;
        // The thread id comes first here, the reverse of this function's own parameters. Both are
        // QString, so a swap would still compile.
        remote->selectThread(threadID, workspaceID);
        if (entryID)
            remote->setTranscriptNavigation(model::TranscriptNavigationRequest::to(*entryID));
    };
}

} // namespace

CommandPaletteResults::CommandPaletteResults(QObject *parent)
    : QAbstractListModel(parent)
    , m_speech(&platform::MessageSpeechController::shared())
{
    // A few milliseconds of folding per event-loop turn, so keystrokes are served between
    // turns while the pauses between them fold what the next search may have to read.
    m_foldAhead.setSingleShot(true);
    m_foldAhead.setInterval(0);
    // The || sets the order: text is searched ahead only in a turn where foldAheadFor() reports
    // nothing more to fold. The timer rearms while either call returns true and ends by itself
    // once both return false or the palette is closed.
    QObject::connect(&m_foldAhead, &QTimer::timeout, this, [this] {
        if (m_active
            && (m_folding.foldAheadFor(kFoldAheadMilliseconds)
                || m_folding.searchAhead(kSearchAheadBytes)))
            m_foldAhead.start();
    });
    m_listAhead.setSingleShot(true);
    m_listAhead.setInterval(0);
    QObject::connect(&m_listAhead, &QTimer::timeout, this, [this] {
        if (!m_active || !m_model)
            return;
        // m_listedUpTo is the resume point: each slice starts where the last one ended. A negative
        // value means the listing is finished, and only then are the folding threads started.
        m_listedUpTo
            = m_folding.listAhead(m_model->workspaces(), m_listedUpTo, kListAheadMilliseconds);
        if (m_listedUpTo >= 0)
            m_listAhead.start();
        else
            SearchFolding::startThreads();
    });
    // Transcripts still in their stored bytes are folded on the palette's threads, never on
    // this one; the list shows their hits as they come.
    m_foldsArrived.setSingleShot(true);
    // Folds that arrive within 100 ms of the first share one join. The isActive() check in the
    // callback below keeps later arrivals from restarting the timer, which under a steady stream
    // would put the join off again and again.
    m_foldsArrived.setInterval(100);
    QObject::connect(&m_foldsArrived, &QTimer::timeout, this, &CommandPaletteResults::joinFolds);
    m_folding.setFoldBudget(kFoldBudget, kSearchLimit);
    // The callback starts a QTimer, which Qt allows only from the timer's own thread, so it has to
    // be called on this object's thread and not on a folding thread.
    m_folding.setBackgroundFolds([this] {
        if (!m_foldsArrived.isActive())
            m_foldsArrived.start();
    });
    // A keystroke's scans join at once: the search goes on to older conversations only
    // once they are in.
    m_scansArrived.setSingleShot(true);
    // Interval 0 still gathers the scans reported within one event-loop turn into a single join.
    m_scansArrived.setInterval(0);
    QObject::connect(&m_scansArrived, &QTimer::timeout, this, &CommandPaletteResults::joinFolds);
    m_folding.setBackgroundScans([this] {
        if (!m_scansArrived.isActive())
            m_scansArrived.start();
    });
}

CommandPaletteResults::~CommandPaletteResults() = default;

QString CommandPaletteResults::paletteShortcut()
{
    return CommandPaletteCommands::shortcutText(QStringLiteral("Ctrl+K"));
}

engine::AppModel *CommandPaletteResults::model() const
{
    return m_model.data();
}

// Passes the other model's current pointer along, so both setters share one path that reconnects
// the sources and marks the rows dirty.
void CommandPaletteResults::setModel(engine::AppModel *model)
{
    setModels(model, m_remote.data());
}

remote::MacRemoteModel *CommandPaletteResults::remote() const
{
    return m_remote.data();
}

void CommandPaletteResults::setRemote(remote::MacRemoteModel *remote)
{
    setModels(m_model.data(), remote);
}

common::WindowPanels *CommandPaletteResults::panels() const
{
    return m_panels.data();
}

void CommandPaletteResults::setPanels(common::WindowPanels *panels)
{
    if (m_panels == panels)
        return;
    m_panels = panels;
    Q_EMIT panelsChanged();
}

// Goes through setModels() with unchanged models just to renew the connections and the rows. The
// previous controller is still disconnected although m_speech already points to the new one,
// because followSources() disconnects by stored handles.
void CommandPaletteResults::setSpeech(platform::MessageSpeechController *speech)
{
    m_speech = speech;
    setModels(m_model.data(), m_remote.data());
}

void CommandPaletteResults::setModels(engine::AppModel *model, remote::MacRemoteModel *remote)
{
    // Both comparisons must come before the members are overwritten; the signals further down
    // depend on them.
    const bool modelChangedNow = model != m_model;
    const bool remoteChangedNow = remote != m_remote;
    // The old sources are let go before the pointers change, and the new ones are followed only
    // while the palette is active.
    followSources(false);
    m_model = model;
    m_remote = remote;
    followSources(m_active);
    // The listing position counts into the previous model's workspaces, so a new model has to be
    // listed from the start.
    if (modelChangedNow)
        startListingAhead();
    if (modelChangedNow)
        Q_EMIT modelChanged();
    if (remoteChangedNow)
        Q_EMIT remoteChanged();
    scheduleRefresh();
}

// Drops the existing connections before adding any, so calling it repeatedly with true never
// leaves a signal connected twice.
void CommandPaletteResults::followSources(bool follow)
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Closed, the palette follows nothing: it is built anew each time it opens.
    if (!follow)
        return;
    // Each source ends in scheduleRefresh(), so a burst of signals costs one rebuild however many
    // of them fire.
    auto watch = [this](auto *sender, auto signal) {
        m_connections.append(
            connect(sender, signal, this, &CommandPaletteResults::scheduleRefresh));
    };
    if (m_model) {
        using M = engine::AppModel;
        // A braced list needs one common type, so these signals must share a signature. One with
        // different parameters needs its own watch() call.
        for (auto signal :
            { &M::workspacesChanged, &M::selectedWorkspaceIDChanged, &M::selectedThreadIDChanged,
                &M::connectionStateChanged, &M::selectedSectionChanged, &M::workflowModeChanged,
                &M::gitSnapshotChanged, &M::gatesChanged })
            watch(m_model.data(), signal);
        watch(m_model.data(), &M::threadChanged);
        watch(m_model.data(), &M::threadRowsStreamed); // messages are searched too
    }
    if (m_remote) {
        using R = remote::MacRemoteModel;
        for (auto signal : { &R::connectionStateChanged, &R::snapshotChanged,
                 &R::pairingInputChanged, &R::selectedThreadIDChanged })
            watch(m_remote.data(), signal);
    }
    if (m_speech)
        watch(m_speech, &platform::MessageSpeechController::speakingEntryIDChanged);
}

// Opening follows the sources and restarts the listing; closing undoes both and drops the search.
// The fold-ahead timer is not stopped here because its handler checks m_active before doing any
// work.
void CommandPaletteResults::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    followSources(active);
    Q_EMIT activeChanged();
    if (active) {
        startListingAhead();
        scheduleRefresh();
    } else {
        // Closed: no more folding for a list nobody sees.
        m_listAhead.stop();
        // The search holds a copy of the workspace list. Without a search searchCurrent() is
        // false, so a typed query after reopening starts a new one.
        m_search.reset();
        m_folding.cancelBackgroundFolds();
    }
}

// Resets the position even when the palette is closed, so an old position is never carried over to
// another list.
void CommandPaletteResults::startListingAhead()
{
    m_listedUpTo = 0;
    if (m_active && m_model)
        m_listAhead.start();
    else
        m_listAhead.stop();
}

// Tells whether the held search can be extended instead of restarted: same query text and same
// workspace list. Comparing addresses is enough because the held copy keeps its block allocated,
// so a changed list cannot turn up at the old address.
bool CommandPaletteResults::searchCurrent() const
{
    if (!m_search || !m_model || m_search->query() != m_query)
        return false;
    const QList<model::Workspace> &workspaces = m_model->workspaces();
    // The search holds a copy of the list: any change since gave the model new storage.
    return m_search->workspaces().size() == workspaces.size()
        && m_search->workspaces().constData() == workspaces.constData();
}

// True once nothing pending can still change the rows for the shown query. A source change noted
// while the palette is closed leaves m_dirty set, so this stays false until the next refresh.
// Listing ahead is not considered.
bool CommandPaletteResults::searchSettled() const
{
    return !m_dirty && !m_refreshPosted && foldsWaiting() == 0 && !m_foldsArrived.isActive()
        && !m_scansArrived.isActive() && !m_foldAhead.isActive()
        && !(m_search && m_search->joinWaiting());
}

// Takes finished background work into the held search, for at most one time slice per call, and
// asks for a rebuild when that brought something new.
void CommandPaletteResults::joinFolds()
{
    if (m_query.trimmed().isEmpty() || !m_active)
        return;
    // Results for an outdated query or list are not joined; the rebuild replaces the search
    // instead.
    if (m_dirty || !searchCurrent()) {
        scheduleRefresh();
        return;
    }
    if (m_search->join(kJoinMilliseconds))
        scheduleRefresh();
    // What did not fit into the slice continues on a later turn, so a large batch does not block
    // typing.
    if (m_search->joinWaiting())
        QTimer::singleShot(0, this, &CommandPaletteResults::joinFolds);
}

void CommandPaletteResults::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    // The selection cannot move yet, since the old rows stay until the posted rebuild has run. The
    // flag makes that rebuild select the first enabled row.
    m_selectFirstAfterRebuild = true;
    scheduleRefresh();
}

// Five changes in one turn set m_dirty five times but post one timer. While closed only the flag
// is set, and the work waits until the palette opens or a caller refreshes directly.
void CommandPaletteResults::scheduleRefresh()
{
    m_dirty = true;
    if (m_refreshPosted || !m_active)
        return;
    m_refreshPosted = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that comes in during it can post another
        // refresh.
        m_refreshPosted = false;
        refresh();
    });
}

void CommandPaletteResults::refresh()
{
    // The posted timer may find the work already done, because several methods refresh directly
    // before they read the rows.
    if (m_dirty)
        rebuild();
}

// Brings the rows up to date before handing them out. The reference is to the live list, whose
// contents change with the next rebuild.
const QList<CommandPaletteResult> &CommandPaletteResults::results()
{
    refresh();
    return m_rows;
}

std::unique_ptr<CommandPaletteCommands> CommandPaletteResults::commands() const
{
    // The table takes these three by reference, so without any one of them there are no commands.
    // The panels go in as a pointer and may be null.
    if (!m_model || !m_remote || !m_speech)
        return nullptr;
    // The callback has to emit a signal on this object although the method is const. The QPointer
    // covers a command that is run after this object is gone.
    auto *self = const_cast<CommandPaletteResults *>(this);
    QPointer<CommandPaletteResults> guard(self);
    return std::make_unique<CommandPaletteCommands>(
        *m_model, m_panels.data(), *m_remote, *m_speech, [guard] {
            if (guard)
                Q_EMIT guard->chooseProjectRequested();
        });
}

QList<CommandPaletteAction> CommandPaletteResults::actions() const
{
    // The table is destroyed when this returns, so each action has to carry what it needs and must
    // not refer back to the table.
    const auto table = commands();
    return table ? table->actions() : QList<CommandPaletteAction>();
}

QList<CommandPaletteResult> CommandPaletteResults::commandResults() const
{
    QList<CommandPaletteResult> rows;
    // The temporary list lives until the loop ends, so its elements can be taken by reference and
    // perform can be moved out of them.
    for (CommandPaletteAction &action : actions()) {
        CommandPaletteResult row;
        // The title is the row's identity, so titles must be unique within the table: assemble()
        // separates repeated ids by threadID, which command rows leave empty.
        row.id = QStringLiteral("command:") + action.title;
        row.category = QStringLiteral("Commands");
        row.title = action.title;
        row.detail = action.detail;
        row.icon = action.icon;
        row.shortcut = action.shortcut;
        row.keywords = action.keywords;
        row.accent = action.accent;
        row.enabled = action.enabled;
        row.perform = std::move(action.perform);
        rows.append(std::move(row));
    }
    return rows;
}

QList<CommandPaletteResult> CommandPaletteResults::recentResults() const
{
    QList<CommandPaletteResult> rows;
    if (!m_model)
        return rows;
    struct Pair
    {
        // These pointers reach into the model's own list and are good only during this call. The
        // rows keep copied ids instead.
        const model::Workspace *workspace;
        const model::ChatThread *thread;
    };
    // Only the newest few are listed: they are picked by their times read once (an invalid
    // time before every other), ties in list order, as a stable sort would leave them.
    // Sorting every conversation by comparing their times cost the palette's first turn
    // milliseconds on a long history.
    struct Keyed
    {
        qint64 updated;
        qsizetype at;
    };
    QList<Pair> pairs;
    std::vector<Keyed> keyed;
    for (const model::Workspace &workspace : m_model->workspaces()) {
        for (const model::ChatThread &thread : workspace.threads) {
            // pairs.size() is the index the next pair will get, so this line has to stay before
            // the append.
            keyed.push_back({ common::timeOrder(thread.updatedAt), pairs.size() });
            pairs.append({ &workspace, &thread });
        }
    }
    const qsizetype shown = std::min<qsizetype>(kRecentLimit, pairs.size());
    std::partial_sort(
        keyed.begin(), keyed.begin() + shown, keyed.end(), [](const Keyed &a, const Keyed &b) {
            // partial_sort is not stable, so the index settles ties. Times 50, 70, 70 at positions
            // 0, 1, 2 come out as 1, 2, 0.
            return a.updated != b.updated ? a.updated > b.updated : a.at < b.at;
        });
    QPointer<engine::AppModel> model = m_model;
    for (qsizetype i = 0; i < shown; ++i) {
        const Pair &pair = pairs.at(keyed.at(size_t(i)).at);
        CommandPaletteResult row;
        const QString workspaceID = model::uuidText(pair.workspace->id);
        const QString threadID = model::uuidText(pair.thread->id);
        row.id = QStringLiteral("recent:") + workspaceID + QLatin1Char(':') + threadID;
        row.category = QStringLiteral("Recent");
        row.title = pair.thread->title;
        row.detail = pair.workspace->name;
        if (pair.thread->importedSession)
            row.detail += kDot + QStringLiteral("Imported session");
        row.icon = QStringLiteral("bubble.left");
        row.provider = pair.thread->lastProvider;
        row.threadID = threadID;
        // Ids are captured rather than the pair's pointers, because the model's list may have
        // changed by the time the row is run.
        const QUuid wid = pair.workspace->id;
        const QUuid tid = pair.thread->id;
        row.perform = [model, wid, tid] {
            if (!model)
                return;
            enterLocalSection(model);
            model->selectThread(tid, wid);
        };
        rows.append(std::move(row));
    }
    return rows;
}

QList<CommandPaletteResult> CommandPaletteResults::remoteRecentResults() const
{
    QList<CommandPaletteResult> rows;
    if (!m_remote || !m_remote->snapshot())
        return rows;
    const remote::RemoteSnapshot &snapshot = *m_remote->snapshot();
    struct Pair
    {
        const remote::RemoteWorkspace *workspace;
        const remote::RemoteThread *thread;
    };
    QList<Pair> pairs;
    for (const remote::RemoteWorkspace &workspace : snapshot.workspaces) {
        for (const remote::RemoteThread &thread : workspace.threads) {
            // A thread whose archived flag is absent counts as not archived.
            if (!thread.isArchived.value_or(false))
                pairs.append({ &workspace, &thread });
        }
    }
    // Newest first; the stable sort leaves threads with equal times in snapshot order.
    std::stable_sort(pairs.begin(), pairs.end(),
        [](const Pair &a, const Pair &b) { return a.thread->updatedAt > b.thread->updatedAt; });
    QPointer<engine::AppModel> model = m_model;
    QPointer<remote::MacRemoteModel> remote = m_remote;
    for (qsizetype i = 0; i < std::min<qsizetype>(kRemoteRecentLimit, pairs.size()); ++i) {
        const Pair &pair = pairs.at(i);
        CommandPaletteResult row;
        row.id = QStringLiteral("remote-recent:") + pair.workspace->id + QLatin1Char(':')
            + pair.thread->id;
        row.category = QStringLiteral("Remote recent");
        row.title = pair.thread->title;
        row.detail = snapshot.hostName + kDot + pair.workspace->name;
        row.icon = QStringLiteral("desktopcomputer.and.macbook");
        row.provider = providerOf(pair.thread->preferredProvider);
        row.threadID = pair.thread->id;
        row.perform = openHostTask(model, remote, pair.workspace->id, pair.thread->id);
        rows.append(std::move(row));
    }
    return rows;
}

// Extends the held search if it still fits the query and list, and otherwise runs a new one. Rows
// are then built from all its matches so far, so a later rebuild for the same query can show more
// of them.
QList<CommandPaletteResult> CommandPaletteResults::searchResults()
{
    QList<CommandPaletteResult> rows;
    if (!m_model)
        return rows;
    if (searchCurrent()) {
        // Joining here lets the rebuild show work that finished since the last join; the remainder
        // is left to joinFolds().
        m_search->join(kJoinMilliseconds);
        if (m_search->joinWaiting())
            QTimer::singleShot(0, this, &CommandPaletteResults::joinFolds);
    } else {
        m_search = std::make_unique<CommandPaletteSearch::LocalSearch>(
            m_model->workspaces(), m_query, kSearchLimit, m_folding);
        m_search->run();
        // Set for a fresh run only, so a rebuild that merely joins more results does not make
        // assemble() sweep the folding cache.
        m_searchedAll = true;
    }
    const auto matches = m_search->matches();
    QPointer<engine::AppModel> model = m_model;
    for (const CommandPaletteSearchMatch &match : matches) {
        CommandPaletteResult row;
        row.id = match.id();
        row.title = match.title;
        row.detail = match.detail;
        row.provider = match.provider;
        switch (match.kind) {
        case CommandPaletteSearchMatch::Kind::message:
            row.category = QStringLiteral("Messages");
            row.icon = messageIcon(match.entryKind);
            break;
        case CommandPaletteSearchMatch::Kind::task:
            row.category = QStringLiteral("Tasks");
            row.icon = QStringLiteral("bubble.left");
            break;
        case CommandPaletteSearchMatch::Kind::project:
            row.category = QStringLiteral("Projects");
            row.icon = QStringLiteral("folder");
            // Takes back the provider assigned above: project rows show none.
            row.provider = std::nullopt;
            break;
        }
        if (match.threadID)
            row.threadID = model::uuidText(*match.threadID);
        const QUuid wid = match.workspaceID;
        const std::optional<QUuid> tid = match.threadID;
        const std::optional<QString> eid = match.entryID;
        row.perform = [model, wid, tid, eid] {
            if (!model)
                return;
            enterLocalSection(model);
            // Three targets: an entry within a thread, a thread, or a workspace.
            // openSearchResult() takes the workspace id first while selectThread() takes the
            // thread id first, and all are QUuid, so the compiler would not catch a mix-up.
            if (tid && eid)
                model->drafts().openSearchResult(wid, *tid, *eid);
            else if (tid)
                model->selectThread(*tid, wid);
            else
                model->selectWorkspace(wid);
        };
        rows.append(std::move(row));
    }
    return rows;
}

QList<CommandPaletteResult> CommandPaletteResults::remoteSearchResults()
{
    QList<CommandPaletteResult> rows;
    const QString q = m_query.trimmed();
    if (q.isEmpty() || !m_remote || !m_remote->snapshot())
        return rows;
    const remote::RemoteSnapshot &snapshot = *m_remote->snapshot();
    // The query goes through the same folding as the text it is compared with. find() takes it as
    // UTF-8 bytes, contains() as a QString, so both forms are kept.
    const QString folded = m_folding.fold(q);
    const QByteArray needle = folded.toUtf8();
    // One candidate, pointing into the snapshot for the length of this call. entry is null when
    // the conversation itself is the hit, so message has to be checked before entry is read.
    struct Hit
    {
        bool message;
        qint64 date;
        ScanPosition order;
        const remote::RemoteWorkspace *workspace;
        const remote::RemoteThread *thread;
        const remote::RemoteChatEntry *entry;
    };
    // Any message ranks above any conversation hit: a message dated 100 comes before a
    // conversation dated 900. Within a kind the newer one wins, and equal dates fall back to the
    // position in the snapshot.
    const auto before = [](const Hit &a, const Hit &b) {
        if (a.message != b.message)
            return a.message;
        if (a.date != b.date)
            return a.date > b.date;
        return a.order < b.order;
    };
    // Holds at most kSearchLimit candidates by that order, so hits can be offered as they are
    // found without collecting them all.
    BestHits<Hit, decltype(before)> best(kSearchLimit, before);
    // Newest host conversations first, as the local ones are searched; a conversation
    // without matching messages is a hit when its project or title matches. Once the list
    // is full of messages newer than every conversation left, neither kind could enter.
    m_folding.searchNewestFirst(
        snapshot.workspaces, needle,
        [&](const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold) {
            const remote::RemoteWorkspace &workspace = snapshot.workspaces.at(c.workspace);
            const remote::RemoteThread &thread = workspace.threads.at(c.thread);
            bool gaveMessage = false;
            SearchFolding::find(fold, needle, [&](int i, qint64 date) {
                best.offer({ true, date, { c.workspace, c.thread, i }, &workspace, &thread,
                    &thread.entries.at(i) });
                gaveMessage = true;
            });
            // A matching workspace name counts for each thread scanned in it. With "api" in the
            // name of a workspace of three threads, one of which has a matching message, the other
            // two are offered as conversation hits.
            if (!gaveMessage
                && (CommandPaletteSearch::contains(workspace.name, folded, m_folding)
                    || CommandPaletteSearch::contains(thread.title, folded, m_folding)))
                best.offer({ false, thread.updatedAt.toMSecsSinceEpoch(),
                    { c.workspace, c.thread, -1 }, &workspace, &thread, nullptr });
        },
        [&](qint64 newestLeft) {
            // The worst kept hit must be a message, since an older message would still displace a
            // conversation hit. The comparison is strict because equal dates are decided by
            // position: with the worst at 800 the scan stops at 790 left but goes on at 800.
            return best.full() && best.worst().message && best.worst().date > newestLeft;
        });
    const std::vector<Hit> hits = best.take();
    const qsizetype kept = qsizetype(hits.size());
    QPointer<engine::AppModel> model = m_model;
    QPointer<remote::MacRemoteModel> remote = m_remote;
    for (qsizetype i = 0; i < kept; ++i) {
        const Hit &hit = hits.at(size_t(i));
        CommandPaletteResult row;
        const QString wid = hit.workspace->id;
        const QString tid = hit.thread->id;
        row.title = hit.thread->title;
        row.threadID = tid;
        if (hit.message) {
            // The entry id is part of the row id because one conversation can give several message
            // rows.
            row.id = QStringLiteral("remote-message:") + wid + QLatin1Char(':') + tid
                + QLatin1Char(':') + hit.entry->id;
            row.category = QStringLiteral("Remote messages");
            // The snippet is cut from the entry's original text using the query as typed, not the
            // folded forms used for matching.
            row.detail
                = hit.workspace->name + kDot + CommandPaletteSearch::snippet(hit.entry->text, q);
            row.icon = hostMessageIcon(hit.entry->kind);
            row.provider = providerOf(hit.entry->provider);
            row.perform = openHostTask(model, remote, wid, tid, hit.entry->id);
        } else {
            row.id = QStringLiteral("remote-task:") + wid + QLatin1Char(':') + tid;
            row.category = QStringLiteral("Remote tasks");
            row.detail = snapshot.hostName + kDot + hit.workspace->name;
            row.icon = QStringLiteral("desktopcomputer.and.macbook");
            row.provider = providerOf(hit.thread->preferredProvider);
            row.perform = openHostTask(model, remote, wid, tid);
        }
        rows.append(std::move(row));
    }
    return rows;
}

// Puts the groups in their display order. A blank query lists the first command, the recent
// conversations and then the other commands; a typed one lists local hits, host hits and then
// matching commands.
QList<CommandPaletteResult> CommandPaletteResults::assemble()
{
    QList<CommandPaletteResult> list;
    QList<CommandPaletteResult> commandRows = commandResults();
    const QString q = m_query.trimmed();
    // Cleared for each rebuild; searchResults() sets it again if it runs a new search.
    m_searchedAll = false;
    if (q.isEmpty()) {
        m_search.reset();
        // The table is empty while a model is absent, and takeFirst() must not be called on an
        // empty list.
        if (!commandRows.isEmpty())
            list.append(commandRows.takeFirst());
        list.append(recentResults());
        list.append(remoteRecentResults());
        list.append(commandRows);
    } else {
        list.append(searchResults());
        list.append(remoteSearchResults());
        const QString folded = m_folding.fold(q);
        for (CommandPaletteResult &row : commandRows) {
            // The whole query has to occur as one piece in a single field, so "task new" does not
            // find a command titled "New task". Matching commands keep their table order.
            if (m_folding.fold(row.title).contains(folded)
                || m_folding.fold(row.detail).contains(folded)
                || m_folding.fold(row.keywords).contains(folded))
                list.append(std::move(row));
        }
    }
    // Folds of conversations no longer listed are dropped once a search has run over all.
    if (m_searchedAll)
        m_folding.sweep();
    // Two rows of one list must never share an id, or the highlight lands on both: a
    // repeated id (one entry id held by two conversations) takes its conversation's id.
    QHash<QString, int> seen;
    for (const CommandPaletteResult &row : std::as_const(list))
        ++seen[row.id];
    // The counts come from the finished first pass, so all holders of a repeated id are changed,
    // not just the later ones: x in threads A and B becomes x:A and x:B.
    for (CommandPaletteResult &row : list) {
        if (seen.value(row.id) > 1 && !row.threadID.isEmpty())
            row.id += QLatin1Char(':') + row.threadID;
    }
    return list;
}

void CommandPaletteResults::rebuild()
{
    // Cleared before assembling, so a change that arrives meanwhile marks the rows dirty again
    // instead of being lost.
    m_dirty = false;
    QList<CommandPaletteResult> next = assemble();
    // Started after the search, so idle turns prepare text for the next keystroke. A blank query
    // needs no folded text.
    if (!m_query.trimmed().isEmpty())
        m_foldAhead.start();
    // The same ids in the same order allow an update in place, which spares views a full reset. A
    // single added, removed or moved row takes the reset path.
    bool sameIDs = next.size() == m_rows.size();
    for (qsizetype i = 0; sameIDs && i < next.size(); ++i)
        sameIDs = next.at(i).id == m_rows.at(i).id;
    if (sameIDs) {
        for (qsizetype i = 0; i < next.size(); ++i) {
            const CommandPaletteResult &a = m_rows.at(i);
            const CommandPaletteResult &b = next.at(i);
            const bool same = a.title == b.title && a.detail == b.detail && a.icon == b.icon
                && a.provider == b.provider && a.shortcut == b.shortcut && a.enabled == b.enabled
                && a.category == b.category;
            // Rows are replaced even when nothing compared has changed, because perform is not
            // compared and may capture newer state. The comparison has to come first, since a and
            // b refer to the rows being overwritten and moved from.
            m_rows[i] = std::move(next[i]);
            if (!same)
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    } else {
        const int before = int(m_rows.size());
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        if (before != int(m_rows.size()))
            Q_EMIT countChanged();
    }
    // Apart from a new query or opening, the selected id is kept even if its row has gone.
    // selectedIndex() then gives -1 and the next arrow key starts at the first enabled row.
    if (m_selectFirstAfterRebuild) {
        m_selectFirstAfterRebuild = false;
        selectFirstEnabled();
    } else {
        Q_EMIT selectionChanged(); // the selected row may have moved
    }
}

int CommandPaletteResults::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CommandPaletteResults::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int i = index.row();
    const CommandPaletteResult &row = m_rows.at(i);
    switch (role) {
    case IdRole:
        return row.id;
    case CategoryRole:
        return row.category;
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    case IconRole:
        return row.icon;
    case ProviderRole:
        return row.provider
            ? model::ProviderRegistry::descriptor(*row.provider).shortLabel.toUpper()
            : QString();
    case ShortcutRole:
        return row.shortcut.value_or(QString());
    case AccentRole:
        return row.accent;
    case EnabledRole:
        return row.enabled;
    case SelectedRole:
        // The empty check keeps a row from counting as selected when there is no selection.
        return !m_selectedResultID.isEmpty() && row.id == m_selectedResultID;
    case HeaderRole:
        // Headers follow from neighbouring rows, so one category can show twice. Commands, Recent,
        // Recent, Commands puts headers on rows 0, 1 and 3, which is the blank query's layout.
        return i == 0 || m_rows.at(i - 1).category != row.category;
    case FirstRole:
        return i == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommandPaletteResults::roleNames() const
{
    // These names are what QML delegates bind to, so renaming one breaks its bindings without a
    // C++ compile error.
    return { { IdRole, "resultId" }, { CategoryRole, "category" }, { TitleRole, "title" },
        { DetailRole, "detail" }, { IconRole, "icon" }, { ProviderRole, "providerLabel" },
        { ShortcutRole, "shortcut" }, { AccentRole, "accent" }, { EnabledRole, "enabled" },
        { SelectedRole, "selected" }, { HeaderRole, "showsHeader" }, { FirstRole, "first" } };
}

int CommandPaletteResults::selectedIndex() const
{
    if (m_selectedResultID.isEmpty())
        return -1;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == m_selectedResultID)
            return int(i);
    }
    return -1;
}

// Does not check that the id belongs to a row; callers pass the id of an enabled row, or an empty
// one to clear the selection.
void CommandPaletteResults::select(const QString &id)
{
    if (id == m_selectedResultID)
        return;
    const QString previous = m_selectedResultID;
    // Stored before the signals, so a view that reads SelectedRole in response gets the new answer
    // for both the old and the new row.
    m_selectedResultID = id;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == previous || m_rows.at(i).id == id)
            Q_EMIT dataChanged(index(int(i)), index(int(i)), { SelectedRole });
    }
    Q_EMIT selectionChanged();
}

void CommandPaletteResults::selectFirstEnabled()
{
    for (const CommandPaletteResult &row : std::as_const(m_rows)) {
        if (row.enabled) {
            select(row.id);
            return;
        }
    }
    // With no enabled row the selection is cleared rather than left on an id from the earlier
    // list.
    select({});
}

// Starts the palette with a blank query and rebuilds within this call instead of posting it, so
// the rows and the first selection are in place when it returns.
void CommandPaletteResults::appear()
{
    if (!m_active)
        followSources(true);
    m_active = true;
    m_query.clear();
    Q_EMIT queryChanged();
    m_dirty = true;
    m_selectFirstAfterRebuild = true;
    refresh();
}

// Moves by one enabled row in the direction of the sign, whatever the size, and stops at the ends.
// With rows 0, 2 and 5 enabled and 2 selected, 1 goes to row 5 and another 1 stays there.
void CommandPaletteResults::moveSelection(int direction)
{
    refresh();
    QList<qsizetype> enabled;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).enabled)
            enabled.append(i);
    }
    if (enabled.isEmpty())
        return;
    qsizetype at = -1;
    for (qsizetype k = 0; k < enabled.size(); ++k) {
        if (m_rows.at(enabled.at(k)).id == m_selectedResultID)
            at = k;
    }
    // If the selected row has gone or is disabled, either direction starts at the first enabled
    // row.
    if (at < 0) {
        select(m_rows.at(enabled.first()).id);
        return;
    }
    if (direction < 0 && at > 0)
        --at;
    else if (direction > 0 && at + 1 < enabled.size())
        ++at;
    select(m_rows.at(enabled.at(at)).id);
}

// Checks the id against the present rows, so hovering over a disabled row, or one that has since
// gone, leaves the selection alone.
void CommandPaletteResults::hover(const QString &id)
{
    for (const CommandPaletteResult &row : std::as_const(m_rows)) {
        if (row.id == id && row.enabled) {
            select(id);
            return;
        }
    }
}

void CommandPaletteResults::run(const CommandPaletteResult &row)
{
    // The sheet closes first; the action runs with the palette already dismissed.
    const std::function<void()> perform = row.perform;
    if (m_panels)
        m_panels->closePalette();
    if (perform)
        perform();
}

void CommandPaletteResults::runSelectedResult()
{
    // setQuery() merely posts its rebuild, so Enter right after a keystroke would otherwise run a
    // row of the previous query.
    refresh();
    for (const CommandPaletteResult &row : std::as_const(m_rows)) {
        if (row.id == m_selectedResultID && row.enabled) {
            run(row);
            return;
        }
    }
    // Falls back to the first enabled row when the selected one has gone or is disabled. With none
    // enabled nothing runs and the palette stays open.
    for (const CommandPaletteResult &row : std::as_const(m_rows)) {
        if (row.enabled) {
            run(row);
            return;
        }
    }
}

// Has no fallback, unlike runSelectedResult(): if the refresh removed or disabled the given row,
// nothing else is run in its place.
void CommandPaletteResults::runResult(const QString &id)
{
    refresh();
    for (const CommandPaletteResult &row : std::as_const(m_rows)) {
        if (row.id == id && row.enabled) {
            run(row);
            return;
        }
    }
}

void CommandPaletteResults::dismiss()
{
    if (m_panels)
        m_panels->closePalette();
}

} // namespace kestrove::ui::palette
