/*
 * Turns the remote model's snapshot and selection into the sidebar's projects, task lists, search
 * hits, activity inbox and flat row list. snapshotArrived() is the main path: it indexes the
 * snapshot, refreshes each of these in turn and announces the change. The search text sets
 * m_content, which decides whether updateRows() lists projects and tasks or just the top row. Two
 * counters save work: m_snapshots tells whether built task rows are still current, and
 * m_rowUpdates whether a nested call has already listed the rows. User commands go to the model as
 * calls or envelopes, and the lists are rebuilt from the snapshots and selection it reports.
 */
#include "ui/remote/RemoteSidebarPresenter.h"

#include "model/RelativeTimeText.h"
#include "platform/Clock.h"
#include "platform/DesktopWords.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/RunStatusText.h"
#include "ui/remote/RemoteSidebarRules.h"

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteModel;
using kestrove::remote::MacRemoteRoute;
using kestrove::remote::RemoteEnvelope;
using kestrove::remote::RemoteRunActivity;
using kestrove::remote::RemoteSnapshot;
using kestrove::remote::RemoteThread;
using kestrove::remote::RemoteWorkspace;
namespace rules = RemoteSidebarRules;

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

QDateTime now()
{
    return platform::Clock::shared()->now();
}

QString relativeTime(const QDateTime &date)
{
    return model::relativeTimeText(date, now(), model::RelativeTimeStyle::list);
}

// Project "p1" gives "p1/active" and "p1/archived". The same keys serve m_tasks and m_builtRows,
// so a project's two lists never share an entry.
QString listKey(const QString &workspaceID, bool archived)
{
    return workspaceID + (archived ? QStringLiteral("/archived") : QStringLiteral("/active"));
}

} // namespace

RemoteSidebarPresenter::RemoteSidebarPresenter(QObject *parent)
    : sidebar::SidebarPresenterBase(parent)
{
    // Expanding a project or showing its archived tasks changes which rows exist, so the flags
    // lead straight to a new listing. The call below gives the list its top row before any model
    // is set.
    connect(&m_projects, &RemoteProjectListModel::flagsChanged, this,
        &RemoteSidebarPresenter::updateRows);
    updateRows();
}

RemoteSidebarPresenter::~RemoteSidebarPresenter() = default;

kestrove::remote::MacRemoteModel *RemoteSidebarPresenter::remote() const
{
    return m_remote.data();
}

void RemoteSidebarPresenter::setRemote(MacRemoteModel *remote)
{
    if (remote == m_remote)
        return;
    // The old model may live on after it is replaced, so its signals have to be cut one by one or
    // they would go on changing this sidebar.
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_remote = remote;
    // Both flags describe signals of the previous model. A leftover m_selectionPending would make
    // the snapshotArrived() call at the end reveal a task on behalf of the old selection.
    m_snapshotPending = false;
    m_selectionPending = false;
    if (remote) {
        m_connections.append(connect(remote, &MacRemoteModel::connectionStateChanged, this, [this] {
            Q_EMIT linkChanged();
            Q_EMIT controlsChanged();
        }));
        m_connections.append(connect(remote, &MacRemoteModel::pairingNameChanged, this,
            &RemoteSidebarPresenter::linkChanged));
        // A snapshot and the selection reconciled with it arrive as several signals: the
        // sidebar follows them once, when all are in.
        m_connections.append(connect(
            remote, &MacRemoteModel::snapshotChanged, this, [this] { m_snapshotPending = true; }));
        m_connections.append(connect(remote, &MacRemoteModel::snapshotApplied, this,
            &RemoteSidebarPresenter::snapshotArrived));
        const auto selection = [this] {
            // When snapshotChanged comes first and a selection signal follows, the index still
            // describes the old snapshot. The change is only noted here, and snapshotArrived()
            // acts on it once snapshotApplied comes.
            if (m_snapshotPending) {
                m_selectionPending = true;
                return;
            }
            // Opening the selected task's project lists the rows anew already; a selection
            // that selects no other task (a project chosen before its task) changes no row.
            const quint64 listed = m_rowUpdates;
            revealSelectedTask();
            for (RemoteTaskListModel *list : std::as_const(m_tasks))
                updateTasks(*list);
            // An unchanged counter means that revealing the task listed nothing. The rows are then
            // listed only if the project and task pair differs from the one they were last built
            // with.
            if (m_rowUpdates == listed && selectedTask() != m_rowsSelection)
                updateRows();
            Q_EMIT controlsChanged();
        };
        m_connections.append(
            connect(remote, &MacRemoteModel::selectedWorkspaceIDChanged, this, selection));
        m_connections.append(
            connect(remote, &MacRemoteModel::selectedThreadIDChanged, this, selection));
    }
    Q_EMIT remoteChanged();
    Q_EMIT linkChanged();
    // Runs for a null model as well: with no snapshot the index, projects, hits and inbox are
    // emptied and the top row alone is left.
    snapshotArrived();
}

const RemoteSnapshot *RemoteSidebarPresenter::snapshot() const
{
    // The pointer leads into the model's own snapshot, so callers fetch it anew each time and do
    // not keep it past a change of snapshot. A non-null result also means that m_remote is set.
    return m_remote && m_remote->snapshot() ? &*m_remote->snapshot() : nullptr;
}

void RemoteSidebarPresenter::indexSnapshot()
{
    m_projectAt.clear();
    m_runAt.clear();
    const RemoteSnapshot *s = snapshot();
    if (!s)
        return;
    // The first of a repeated id is the one found, as a walk over the list finds it.
    m_projectAt.reserve(s->workspaces.size());
    // For the ids a, b, a this writes a at 2, b at 1 and then a again at 0, so the last write
    // leaves the first place.
    for (qsizetype i = s->workspaces.size() - 1; i >= 0; --i)
        m_projectAt.insert(s->workspaces.at(i).id, i);
    if (!s->activities)
        return;
    for (qsizetype i = s->activities->size() - 1; i >= 0; --i) {
        const RemoteRunActivity &a = s->activities->at(i);
        // The key is project first, then task, the reverse of the argument order of activity().
        // Both ids are needed to tell a run's task.
        m_runAt.insert({ a.workspaceID, a.threadID }, i);
    }
}

const RemoteWorkspace *RemoteSidebarPresenter::workspace(const QString &workspaceID) const
{
    const RemoteSnapshot *s = snapshot();
    // The model can already hold a newer snapshot than the one indexed. The range and id checks
    // turn an outdated place into "not found" instead of another project: if "p1" moved from place
    // 2 to 1, place 2 now holds a different id and the result is null.
    const qsizetype at = m_projectAt.value(workspaceID, -1);
    if (!s || at < 0 || at >= s->workspaces.size() || s->workspaces.at(at).id != workspaceID)
        return nullptr;
    return &s->workspaces.at(at);
}

const RemoteRunActivity *RemoteSidebarPresenter::activity(
    const QString &threadID, const QString &workspaceID) const
{
    const RemoteSnapshot *s = snapshot();
    if (!s || !s->activities || m_runAt.isEmpty())
        return nullptr;
    // The place is checked against the current list in the same way as in workspace(), because the
    // runs may have changed since they were indexed.
    const qsizetype at = m_runAt.value({ workspaceID, threadID }, -1);
    if (at < 0 || at >= s->activities->size())
        return nullptr;
    const RemoteRunActivity &a = s->activities->at(at);
    return a.workspaceID == workspaceID && a.threadID == threadID ? &a : nullptr;
}

const RemoteThread *RemoteSidebarPresenter::thread(
    const QString &threadID, const QString &workspaceID) const
{
    const RemoteWorkspace *w = workspace(workspaceID);
    if (!w)
        return nullptr;
    // Tasks have no index of their own, so this walks the project's whole list. It serves single
    // lookups for menus and commands; row building goes by place instead.
    for (const RemoteThread &t : w->threads) {
        if (t.id == threadID)
            return &t;
    }
    return nullptr;
}

bool RemoteSidebarPresenter::busy(const QString &threadID, const QString &workspaceID) const
{
    // A task without a run counts as idle. Moving, archiving and deleting all depend on this
    // answer, both in the menu and in the command itself.
    const RemoteRunActivity *run = activity(threadID, workspaceID);
    return run && rules::isActiveStatus(run->status);
}

// ---- Header, controls, footer ----

QString RemoteSidebarPresenter::hostTitle() const
{
    if (!m_remote)
        return MacRemoteModel::kDefaultPairingName;
    return m_remote->hasSnapshot() ? m_remote->hostName() : m_remote->pairingName();
}

QString RemoteSidebarPresenter::connectionLabel() const
{
    return m_remote ? rules::connectionLabel(m_remote->connectionState())
                    : QStringLiteral("Not connected");
}

QString RemoteSidebarPresenter::dotColor() const
{
    return m_remote ? rules::sidebarDotColor(m_remote->connectionState()) : QStringLiteral("dim");
}

QString RemoteSidebarPresenter::routeBadge() const
{
    if (!connected())
        return {};
    // connected() has already established that m_remote is set. Every route other than relay is
    // shown as LAN.
    return m_remote->connectionState().route == MacRemoteRoute::relay ? QStringLiteral("RELAY")
                                                                      : QStringLiteral("LAN");
}

bool RemoteSidebarPresenter::connected() const
{
    return m_remote && m_remote->isConnected();
}

QString RemoteSidebarPresenter::footerSymbol() const
{
    return connected() ? QStringLiteral("lock.fill") : QStringLiteral("link");
}

bool RemoteSidebarPresenter::hasSnapshot() const
{
    return snapshot() != nullptr;
}

bool RemoteSidebarPresenter::newTaskEnabled() const
{
    const RemoteSnapshot *s = snapshot();
    return connected() && s && !s->workspaces.isEmpty();
}

QString RemoteSidebarPresenter::newTaskTarget() const
{
    const RemoteSnapshot *s = snapshot();
    if (!s)
        return {};
    // A snapshot exists at this point, so m_remote is set. Without a selected project the name
    // falls back to the first one in the snapshot's order, not in the sorted order
    // updateProjects() uses.
    if (const auto selected = m_remote->selectedWorkspace())
        return selected->name;
    return s->workspaces.isEmpty() ? QString() : s->workspaces.first().name;
}

void RemoteSidebarPresenter::refresh()
{
    if (m_remote)
        m_remote->send(RemoteEnvelope::make(QStringLiteral("refresh")));
}

void RemoteSidebarPresenter::newTask()
{
    // The empty optional names no project, whereas newTaskIn() passes the id of one.
    if (m_remote)
        m_remote->newThread(std::optional<QString>());
}

// ---- Snapshot ----

void RemoteSidebarPresenter::snapshotArrived()
{
    // The order matters. The new count makes the built task rows outdated, the index must be ready
    // before workspace() or activity() is asked, and updateProjects() and updateHits() settle the
    // projects and m_content that updateRows() reads.
    m_snapshotPending = false;
    ++m_snapshots;
    indexSnapshot();
    updateProjects();
    updateHits();
    // Opening a newly selected task's project lists the rows; otherwise they are listed here.
    const quint64 listed = m_rowUpdates;
    // The exchange clears the flag as it is read, so a selection that came with this snapshot is
    // revealed once and not again with the next one.
    if (std::exchange(m_selectionPending, false))
        revealSelectedTask();
    for (RemoteTaskListModel *list : std::as_const(m_tasks))
        updateTasks(*list);
    if (m_rowUpdates == listed)
        updateRows();
    Q_EMIT snapshotChanged();
    Q_EMIT controlsChanged();
    refreshActivities();
}

void RemoteSidebarPresenter::updateProjects()
{
    QList<RemoteProjectRow> rows;
    if (const RemoteSnapshot *s = snapshot()) {
        rows.reserve(s->workspaces.size());
        // The rules return places in the snapshot's list, so the display order changes without
        // moving or copying the projects.
        for (const int i : rules::sortedWorkspaces(*s, m_projectNameKeys)) {
            const RemoteWorkspace &w = s->workspaces.at(i);
            RemoteProjectRow row;
            row.id = w.id;
            row.name = w.name;
            row.isPinned = w.isPinned.value_or(false);
            row.isGeneral = w.isGeneral.value_or(false);
            // A missing flag counts as not archived. The count also decides whether updateRows()
            // gives the project an archived toggle: at 0 there is none.
            row.archivedCount = int(std::count_if(w.threads.cbegin(), w.threads.cend(),
                [](const RemoteThread &t) { return t.isArchived.value_or(false); }));
            rows.append(std::move(row));
        }
    }
    m_projects.update(std::move(rows));
}

void RemoteSidebarPresenter::updateTasks(RemoteTaskListModel &list)
{
    list.update(taskRows(list.workspaceID(), list.archived()));
}

RemoteTaskRow RemoteSidebarPresenter::taskRow(
    const RemoteWorkspace &w, const RemoteThread &t, const QString &selected) const
{
    // In Qt a null text equals an empty one, so without the isNull() check a task with an empty id
    // would look selected when nothing is.
    return remoteTaskRow(w, t, activity(t.id, w.id), !selected.isNull() && selected == t.id);
}

QString RemoteSidebarPresenter::selectedTaskIn(const RemoteWorkspace &w) const
{
    // Reads m_remote unchecked: callers come with a project taken from its snapshot. Comparing the
    // project too keeps a task id that occurs in two projects from being marked in both. No
    // selection here gives a null text.
    if (!m_remote->selectedWorkspaceID() || !m_remote->selectedThreadID()
        || *m_remote->selectedWorkspaceID() != w.id)
        return {};
    return *m_remote->selectedThreadID();
}

QList<RemoteTaskRow> RemoteSidebarPresenter::taskRows(
    const QString &workspaceID, bool archived) const
{
    QList<RemoteTaskRow> rows;
    const RemoteWorkspace *w = snapshot() ? workspace(workspaceID) : nullptr;
    if (!w)
        return rows;
    const QString selected = selectedTaskIn(*w);
    // Both rules return places in w->threads, which is why the loop below goes through
    // w->threads.at(i).
    const auto threads = archived ? rules::archivedThreads(*w) : rules::activeThreads(*w);
    rows.reserve(threads.size());
    for (const int i : threads)
        rows.append(taskRow(*w, w->threads.at(i), selected));
    return rows;
}

void RemoteSidebarPresenter::appendTaskRows(QList<RemoteSidebarRow> &rows,
    QList<std::shared_ptr<const void>> &sources, const QString &workspaceID, bool archived)
{
    const RemoteWorkspace *w = workspace(workspaceID);
    if (!w)
        return;
    const QString selected = selectedTaskIn(*w);
    const QString key = listKey(workspaceID, archived);
    // A key seen for the first time creates an entry with null `rows`, which the next condition
    // takes as not built yet.
    BuiltTasks &built = m_builtRows[key];
    // Within one snapshot the tasks are listed once, whatever the selection (a snapshot that
    // moves the selection and opens its project lists the rows thrice).
    if (!built.rows || built.snapshot != m_snapshots) {
        // The listing holds its own project value and runs, so rows already on show can still be
        // read after the model moves to another snapshot.
        auto listing = std::make_shared<RemoteTaskListing>();
        listing->workspace = *w;
        listing->order = archived ? rules::archivedThreads(*w) : rules::activeThreads(*w);
        if (!m_runAt.isEmpty()) {
            listing->activities = snapshot()->activities;
            // Keeps `runs` in step with `order`, one place each and -1 for no run. If three tasks
            // are listed and only the second has a run, at place 5, the result is -1, 5, -1.
            listing->runs.resize(listing->order.size(), -1);
            bool any = false;
            for (qsizetype i = 0; i < listing->order.size(); ++i) {
                const qsizetype at = m_runAt.value({ w->id, listing->thread(i).id }, -1);
                listing->runs[i] = at;
                any = any || at >= 0;
            }
            // With no run among the listed tasks the list is dropped, and RemoteTaskListing::run()
            // answers null from its first check.
            if (!any)
                listing->runs.clear();
        }
        built = { std::make_shared<const RemoteTaskRows>(RemoteTaskRows { listing, selected }),
            m_snapshots };
    } else if (built.rows->selected != selected
        || built.rows->selected.isNull() != selected.isNull()) {
        // Only the selection changed, so the costly listing is shared and just the small wrapper
        // is new. The old wrapper must not be altered in place, as the rows now on show still
        // point at it. The isNull() test above catches null against empty, which compare as equal.
        built.rows = std::make_shared<const RemoteTaskRows>(
            RemoteTaskRows { built.rows->listing, selected });
    }
    const RemoteTaskRows &tasks = *built.rows;
    // Each row stores the address of the object behind built.rows, not a copy.
    for (qsizetype i = 0; i < tasks.count(); ++i)
        rows.append(RemoteSidebarRow::of(tasks, int(i)));
    // Handing over a share of the ownership keeps those addresses valid in m_rows even after
    // m_builtRows drops or replaces the entry.
    sources.append(built.rows);
    m_builtNow.insert(key);
}

std::pair<QString, QString> RemoteSidebarPresenter::selectedTask() const
{
    // Both ids have to be present. A project chosen without a task gives the same empty pair as no
    // selection, so it does not count as a change of rows.
    if (!m_remote || !m_remote->selectedWorkspaceID() || !m_remote->selectedThreadID())
        return {};
    return { *m_remote->selectedWorkspaceID(), *m_remote->selectedThreadID() };
}

void RemoteSidebarPresenter::updateRows()
{
    // Counted before anything else, so that a caller which triggered this through flagsChanged can
    // tell that the rows are already listed.
    ++m_rowUpdates;
    m_rowsSelection = selectedTask();
    QList<RemoteSidebarRow> rows;
    QList<std::shared_ptr<const void>> sources;
    m_builtNow.clear();
    if (const RemoteSnapshot *s = snapshot(); s && m_content == u"lists") {
        // Counts every task, listed or not, to reserve room once: 3 projects with 10 tasks in all
        // reserve 1 + 2 * 3 + 10 = 17 rows, for the top row, a header and a toggle per project,
        // and the tasks.
        qsizetype tasks = 0;
        for (const RemoteWorkspace &w : s->workspaces)
            tasks += w.threads.size();
        rows.reserve(1 + 2 * m_projects.count() + tasks);
        rows.append(RemoteSidebarRow::top());
        // The projects' rows as they stand now (shared with the projects' list, not copied).
        const auto projects = std::make_shared<const QList<RemoteProjectRow>>(m_projects.rows());
        // The headers and toggles point at this list object, so it has to be among the sources for
        // as long as they are shown.
        sources.append(projects);
        for (int i = 0; i < projects->size(); ++i) {
            const RemoteProjectRow &project = projects->at(i);
            rows.append(RemoteSidebarRow::header(*projects, i));
            // A collapsed project adds its header alone. Its task rows are not built, and the
            // clean-up below drops any kept from before.
            if (!project.expanded)
                continue;
            appendTaskRows(rows, sources, project.id, false);
            // Without archived tasks there is neither a toggle nor an archived list, even if
            // showArchived is still set.
            if (project.archivedCount == 0)
                continue;
            rows.append(RemoteSidebarRow::archivedToggle(*projects, i));
            if (project.showArchived)
                appendTaskRows(rows, sources, project.id, true);
        }
    } else {
        // While a search is on, or before a snapshot exists, the top row is the only one.
        rows.append(RemoteSidebarRow::top());
    }
    // The rows of lists no longer shown are not kept.
    for (auto it = m_builtRows.begin(); it != m_builtRows.end();)
        it = m_builtNow.contains(it.key()) ? std::next(it) : m_builtRows.erase(it);
    // Entries erased just above may still be pointed at by the rows on show; m_rows holds its own
    // share of them until the new rows are in.
    m_rows.update(std::move(rows), std::move(sources));
    const int selected = m_rows.selectedRow();
    std::pair<QString, QString> listed;
    if (selected >= 0) {
        const RemoteTaskRow task = m_rows.rows().at(selected).task();
        listed = { task.workspaceID, task.threadID };
    }
    // Listeners hear of a selected task when it becomes listed, not each time its row number
    // shifts. If its project is collapsed the pair goes empty, so expanding it again announces the
    // same task once more.
    if (listed != m_listedSelection) {
        m_listedSelection = listed;
        if (selected >= 0)
            Q_EMIT selectedRowListed(selected);
    }
}

QObject *RemoteSidebarPresenter::taskList(const QString &workspaceID, bool archived)
{
    return tasks(workspaceID, archived);
}

RemoteTaskListModel *RemoteSidebarPresenter::tasks(const QString &workspaceID, bool archived)
{
    const QString key = listKey(workspaceID, archived);
    if (RemoteTaskListModel *list = m_tasks.value(key))
        return list;
    // A list is made on first request, owned by the presenter and found under its key from then
    // on. It is filled before it is returned, and later snapshots and selections refresh it
    // through m_tasks.
    auto *list = new RemoteTaskListModel(workspaceID, archived, this);
    m_tasks.insert(key, list);
    updateTasks(*list);
    return list;
}

void RemoteSidebarPresenter::refreshTimes()
{
    for (RemoteTaskListModel *list : std::as_const(m_tasks))
        list->refreshTimes();
    m_rows.refreshTimes();
    // A hit's time is a finished text made in updateHits(), so the search is forced to run again;
    // the lists above have refreshTimes() of their own.
    updateHits(true);
    refreshActivities();
}

// ---- Search ----

void RemoteSidebarPresenter::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    // updateHits() must come first, because it sets the m_content by which updateRows() chooses
    // between the lists and the lone top row.
    updateHits();
    updateRows();
}

QString RemoteSidebarPresenter::content() const
{
    return m_content;
}

namespace {

// A digest of what the search reads: a conversation counts as changed when its update
// time, entry count or last entry changes, as the search's folds do.
size_t searchDigest(const RemoteSnapshot &snapshot)
{
    size_t seed = qHash(snapshot.hostName);
    for (const RemoteWorkspace &w : snapshot.workspaces) {
        seed = qHashMulti(seed, w.id, w.name, w.threads.size());
        for (const RemoteThread &t : w.threads) {
            // constLast() needs a non-empty list, so a task without entries contributes an empty
            // text. An edit inside an older entry shows up only through updatedAt or the entry
            // count.
            seed = qHashMulti(seed, t.id, t.title, t.updatedAt.toMSecsSinceEpoch(),
                t.entries.size(), t.entries.isEmpty() ? QString() : t.entries.constLast().id);
        }
    }
    return seed;
}

} // namespace

void RemoteSidebarPresenter::updateHits(bool force)
{
    QList<RemoteSearchHitRow> rows;
    const QString q = query();
    const RemoteSnapshot *s = snapshot();
    // A snapshot that changed nothing the search reads (a run's progress, the selection)
    // keeps the hits as they are.
    const size_t digest = s && !q.isEmpty() ? searchDigest(*s) : 0;
    // The hits stand only if query and digest both match the last search and its outcome is what
    // is shown. `force` skips this test because the passing of time changes neither.
    if (!force && s && !q.isEmpty() && q == m_searchedQuery && digest == m_searchedDigest
        && m_content != u"lists")
        return;
    m_searchedQuery = q;
    m_searchedDigest = digest;
    if (s && !q.isEmpty()) {
        const auto results = rules::searchResults(*s, m_searchText, m_folding);
        rows.reserve(results.size());
        for (const RemoteSidebarSearchResult &result : results) {
            // The result gives places, not ids. They are valid only for the snapshot just
            // searched, so the ids and texts are copied into the row here.
            const RemoteWorkspace &w = s->workspaces.at(result.workspace);
            const RemoteThread &t = w.threads.at(result.thread);
            RemoteSearchHitRow row;
            row.id = result.id(*s);
            row.workspaceID = w.id;
            row.threadID = t.id;
            row.title = t.title;
            row.projectLine = QStringLiteral("\u00b7 ") + w.name;
            row.snippet = result.snippet;
            row.time = relativeTime(result.date);
            row.isMessage = result.isMessage();
            if (result.isMessage()) {
                // result.entry is used as a place only for a message hit; a task hit leaves
                // entryID empty and asks for the icon with a null entry.
                const auto &entry = t.entries.at(result.entry);
                row.entryID = entry.id;
                row.icon = rules::hitIcon(&entry);
                row.tooltip = QStringLiteral("Open matching host message for \u2018") + q
                    + QStringLiteral("\u2019");
            } else {
                row.icon = rules::hitIcon(nullptr);
                row.tooltip = QStringLiteral("Open host task");
            }
            rows.append(std::move(row));
        }
    }
    m_hits.update(std::move(rows));
    // Reads m_hits.count(), so the hits have to be in place first. An empty query or no snapshot
    // gives "lists", a query with 0 hits "noHits", and one with 3 hits "results".
    const QString content = q.isEmpty() || !s ? QStringLiteral("lists")
        : m_hits.count() == 0                 ? QStringLiteral("noHits")
                                              : QStringLiteral("results");
    if (content != m_content) {
        m_content = content;
        Q_EMIT contentChanged();
    } else if (content != u"lists") {
        // The query itself may have changed (tooltips quote it).
        Q_EMIT contentChanged();
    }
}

void RemoteSidebarPresenter::openHit(const QString &hitID)
{
    if (!m_remote)
        return;
    // Looks the hit up among the rows on show, so the ids come from what the user saw. An id that
    // is no longer there does nothing.
    for (const RemoteSearchHitRow &row : m_hits.rows()) {
        if (row.id != hitID)
            continue;
        // Selecting clears a pending navigation, so the request is set after it.
        m_remote->selectThread(row.threadID, row.workspaceID);
        // A task hit stops at selecting the task; only a message hit has an entry to go to.
        if (row.isMessage)
            m_remote->setTranscriptNavigation(model::TranscriptNavigationRequest::to(row.entryID));
        return;
    }
}

// ---- Activity inbox ----

void RemoteSidebarPresenter::refreshActivities()
{
    m_activities.setRows(activities());
}

QList<sidebar::ActivityRow> RemoteSidebarPresenter::activities() const
{
    QList<sidebar::ActivityRow> list;
    const RemoteSnapshot *s = snapshot();
    if (!s || !s->activities)
        return list;
    // One reading of the clock serves the whole list, so the elapsed times of its rows agree with
    // each other.
    const QDateTime at = now();
    for (const RemoteRunActivity &activity : *s->activities) {
        const bool active = rules::isActiveStatus(activity.status);
        // A run without a start time or a last activity falls back to updatedAt for either.
        const auto detail = RunStatusText::inlineDetail(activity.workspaceName,
            activity.statusLabel, activity.startedAt.value_or(activity.updatedAt),
            activity.lastActivityAt.value_or(activity.updatedAt), active, at);
        QString line = detail.summary;
        if (!detail.elapsed.isEmpty())
            line += QLatin1Char(' ') + detail.elapsed;
        list.append({ activity.id, activity.threadTitle, line, !detail.quietMark.isEmpty(),
            rules::inboxSymbol(activity.status) });
    }
    return list;
}

void RemoteSidebarPresenter::selectActivity(const QString &activityID)
{
    const RemoteSnapshot *s = snapshot();
    if (!s || !s->activities)
        return;
    // Opens the first run with this id. The snapshot found above also vouches for m_remote, and an
    // id that has left the inbox is ignored.
    for (const RemoteRunActivity &activity : *s->activities) {
        if (activity.id == activityID) {
            m_remote->selectThread(activity.threadID, activity.workspaceID);
            return;
        }
    }
}

// ---- Task rows ----

QVariantMap RemoteSidebarPresenter::threadMenu(
    const QString &threadID, const QString &workspaceID) const
{
    const RemoteThread *t = thread(threadID, workspaceID);
    // A task that is no longer in the snapshot gives an empty map, without even a title.
    if (!t)
        return {};
    // A busy task cannot be moved, archived or deleted, but renaming and pinning do not depend on
    // this. The same check is made again when one of those three commands arrives.
    const bool isBusy = busy(threadID, workspaceID);
    const bool archived = t->isArchived.value_or(false);
    const bool pinned = t->isPinned.value_or(false);
    QVariantList destinations;
    if (const RemoteSnapshot *s = snapshot()) {
        // The destinations are places in the snapshot's list. The general project appears as
        // "General chats" whatever its own name is.
        for (const int i : rules::moveDestinations(*s, workspaceID)) {
            const RemoteWorkspace &w = s->workspaces.at(i);
            destinations.append(QVariantMap { { QStringLiteral("id"), w.id },
                { QStringLiteral("label"),
                    w.isGeneral.value_or(false) ? QStringLiteral("General chats") : w.name } });
        }
    }
    return {
        { QStringLiteral("title"), t->title },
        { QStringLiteral("isArchived"), archived },
        { QStringLiteral("showsPin"), !archived },
        { QStringLiteral("pinAfterRename"), true },
        { QStringLiteral("pinTitle"), pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin") },
        { QStringLiteral("renameTitle"), QStringLiteral("Rename\u2026") },
        { QStringLiteral("showsFork"), false },
        { QStringLiteral("moveDestinations"), destinations },
        { QStringLiteral("moveEnabled"), !isBusy },
        { QStringLiteral("archiveTitle"),
            archived ? QStringLiteral("Restore") : QStringLiteral("Archive") },
        { QStringLiteral("archiveEnabled"), !isBusy },
        { QStringLiteral("deleteTitle"), QStringLiteral("Delete Task\u2026") },
        { QStringLiteral("deleteEnabled"), !isBusy },
        { QStringLiteral("renameAlertTitle"), QStringLiteral("Rename task") },
        { QStringLiteral("renamePlaceholder"), QStringLiteral("Task name") },
        { QStringLiteral("renameMessage"),
            platform::DesktopWords::say(QStringLiteral("Rename this task on the host Mac.")) },
        { QStringLiteral("deleteConfirmTitle"),
            QStringLiteral("Delete ") + t->title + QStringLiteral("?") },
        { QStringLiteral("deleteConfirmButton"), QStringLiteral("Delete Task") },
        { QStringLiteral("deleteConfirmMessage"),
            platform::DesktopWords::say(QStringLiteral(
                "The conversation history is removed from the host Mac. Project files "
                "are not deleted.")) },
    };
}

void RemoteSidebarPresenter::selectThread(const QString &threadID, const QString &workspaceID)
{
    if (m_remote)
        m_remote->selectThread(threadID, workspaceID);
}

void RemoteSidebarPresenter::togglePin(const QString &threadID, const QString &workspaceID)
{
    const RemoteThread *t = thread(threadID, workspaceID);
    if (!m_remote || !t)
        return;
    auto envelope = RemoteEnvelope::make(QStringLiteral("set_thread_pinned"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    // Sends the opposite of what the snapshot says, with a missing flag counting as unpinned, so
    // the first toggle sends true. The row itself is not touched here: its flag is read from the
    // snapshot.
    envelope.isPinned = !t->isPinned.value_or(false);
    m_remote->send(envelope);
}

void RemoteSidebarPresenter::renameThread(
    const QString &threadID, const QString &workspaceID, const QString &title)
{
    if (m_remote)
        m_remote->renameThread(threadID, workspaceID, title);
}

void RemoteSidebarPresenter::moveThread(
    const QString &threadID, const QString &workspaceID, const QString &destinationID)
{
    // A run may have started after the menu was built, so the menu's moveEnabled cannot be relied
    // on here.
    if (!m_remote || busy(threadID, workspaceID))
        return;
    auto envelope = RemoteEnvelope::make(QStringLiteral("move_thread"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    envelope.destinationWorkspaceID = destinationID;
    m_remote->send(envelope);
}

void RemoteSidebarPresenter::setArchived(
    const QString &threadID, const QString &workspaceID, bool archived)
{
    // An archive or restore request for a busy task is dropped silently. Note the argument order:
    // the model takes the flag first.
    if (m_remote && !busy(threadID, workspaceID))
        m_remote->setThreadArchived(archived, threadID, workspaceID);
}

void RemoteSidebarPresenter::deleteThread(const QString &threadID, const QString &workspaceID)
{
    // Checked before the envelope is made, so a task that became busy while the confirmation was
    // open is left alone.
    if (!m_remote || busy(threadID, workspaceID))
        return;
    auto envelope = RemoteEnvelope::make(QStringLiteral("delete_thread"));
    envelope.workspaceID = workspaceID;
    envelope.threadID = threadID;
    m_remote->send(envelope);
}

// ---- Project sections ----

QVariantMap RemoteSidebarPresenter::projectMenu(const QString &workspaceID) const
{
    const RemoteWorkspace *w = workspace(workspaceID);
    // For the general project or an unknown id the map holds hasMenu alone, so it has to be read
    // before the other keys.
    if (!w || w->isGeneral.value_or(false))
        return { { QStringLiteral("hasMenu"), false } };
    const bool pinned = w->isPinned.value_or(false);
    // Archiving a project needs at least one task not yet archived, no active run anywhere in the
    // project, and a connection. Two idle tasks and one running one therefore leave it disabled.
    const bool hasActive = std::any_of(w->threads.cbegin(), w->threads.cend(),
        [](const RemoteThread &t) { return !t.isArchived.value_or(false); });
    bool hasActiveTask = false;
    if (const RemoteSnapshot *s = snapshot(); s && s->activities) {
        hasActiveTask = std::any_of(
            s->activities->cbegin(), s->activities->cend(), [&](const RemoteRunActivity &a) {
                return a.workspaceID == workspaceID && rules::isActiveStatus(a.status);
            });
    }
    return {
        { QStringLiteral("hasMenu"), true },
        { QStringLiteral("isPinned"), pinned },
        { QStringLiteral("pinTitle"),
            pinned ? QStringLiteral("Unpin Project") : QStringLiteral("Pin Project") },
        { QStringLiteral("instructionsEnabled"), connected() },
        { QStringLiteral("archiveEnabled"), hasActive && !hasActiveTask && connected() },
        { QStringLiteral("archiveTitle"),
            QStringLiteral("Archive conversations in ") + w->name + QStringLiteral("?") },
        { QStringLiteral("archiveMessage"),
            platform::DesktopWords::say(QStringLiteral(
                "Finished conversations move to Archived on the host Mac. Project files "
                "are unchanged, and "
                "each conversation can be restored later.")) },
        { QStringLiteral("showsRemove"), false },
    };
}

void RemoteSidebarPresenter::setProjectPinned(const QString &workspaceID, bool pinned)
{
    if (!m_remote)
        return;
    auto envelope = RemoteEnvelope::make(QStringLiteral("set_workspace_pinned"));
    envelope.workspaceID = workspaceID;
    // Sends the state the caller asks for, unlike togglePin(), which works it out from the
    // snapshot.
    envelope.isPinned = pinned;
    m_remote->send(envelope);
}

QString RemoteSidebarPresenter::projectInstructions(const QString &workspaceID) const
{
    const RemoteWorkspace *w = workspace(workspaceID);
    // An unknown project and one without instructions both read as an empty text.
    return w ? w->projectInstructions.value_or(QString()) : QString();
}

void RemoteSidebarPresenter::saveProjectInstructions(
    const QString &text, const QString &workspaceID)
{
    if (m_remote)
        m_remote->setWorkspaceInstructions(text, workspaceID);
}

void RemoteSidebarPresenter::archiveProjectConversations(const QString &workspaceID)
{
    if (!m_remote)
        return;
    auto envelope = RemoteEnvelope::make(QStringLiteral("archive_workspace_threads"));
    envelope.workspaceID = workspaceID;
    m_remote->send(envelope);
}

void RemoteSidebarPresenter::revealSelectedTask()
{
    const QString task = m_remote ? m_remote->selectedThreadIDText() : QString();
    // Each selection is revealed once. If the user collapses the project while the same task stays
    // selected, later snapshots leave it collapsed. Clearing the selection stores an empty text,
    // so choosing that task again opens its project again.
    if (task == m_revealedTask)
        return;
    m_revealedTask = task;
    if (!task.isEmpty() && m_remote->selectedWorkspaceID())
        m_projects.setExpanded(*m_remote->selectedWorkspaceID(), true);
}

void RemoteSidebarPresenter::newTaskIn(const QString &workspaceID)
{
    // The project is opened before the request is sent, so its tasks are listed by the time a new
    // one arrives. This happens even when no model is set.
    m_projects.setExpanded(workspaceID, true);
    if (m_remote)
        m_remote->newThread(std::optional<QString>(workspaceID));
}

} // namespace kestrove::ui::remote
