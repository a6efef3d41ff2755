/*
 * Turns a host's snapshot and link state into what the sidebar shows: ranked search hits, the
 * order of projects and tasks, and the names of icons, colours and labels. Search hits and orders
 * are positions in the snapshot's own lists, so they hold only for the snapshot they were made
 * from and must be read against that one. Between calls, state lives in objects the caller hands
 * in, the search folding and the map of name sort keys, and in one name order shared by the
 * project sorts. The status and link functions at the end depend on their argument alone.
 */
#include "ui/remote/RemoteSidebarRules.h"

#include "model/AgentProvider.h"
#include "model/ProviderRegistry.h"
#include "platform/DesktopWords.h"
#include "ui/common/BestHits.h"
#include "ui/common/SearchFolding.h"
#include "ui/common/SearchText.h"
#include "ui/common/SidebarNameOrder.h"
#include "ui/common/TimeOrder.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::ui::remote {

using kestrove::remote::MacRemoteConnectionState;
using kestrove::remote::MacRemoteRoute;
using kestrove::remote::RemoteChatEntry;
using kestrove::remote::RemoteSnapshot;
using kestrove::remote::RemoteThread;
using kestrove::remote::RemoteWorkspace;

// Built from the task's and entry's own ids, not from positions: entry "e9" of task "t1" gives
// "t1-e9", and a hit on the task itself, where `entry` is negative, gives "t1-task". `snapshot`
// must be the one that was searched, as the positions are used without a check.
QString RemoteSidebarSearchResult::id(const RemoteSnapshot &snapshot) const
{
    const RemoteThread &task = snapshot.workspaces.at(workspace).threads.at(thread);
    return task.id + QLatin1Char('-')
        + (entry >= 0 ? task.entries.at(entry).id : QStringLiteral("task"));
}

namespace RemoteSidebarRules {

namespace {

QList<int> indices(qsizetype count)
{
    QList<int> list(count);
    std::iota(list.begin(), list.end(), 0);
    return list;
}

// Sorts `order` stably by `before`; a list already in that order (as a host mostly sends
// its projects and tasks) is only read.
template <typename Before> void sortStably(QList<int> &order, Before before)
{
    // Neighbours that compare equal count as sorted, and a stable sort would leave them in place
    // too, so skipping it gives the same list. `before` must be a strict order: with a "less or
    // equal" test both calls break.
    if (!std::is_sorted(order.cbegin(), order.cend(), before))
        std::stable_sort(order.begin(), order.end(), before);
}

const sidebar::SidebarNameOrder &nameOrder()
{
    // Made at the first call and then kept. Sort keys stored by a caller stay comparable with new
    // ones because they all come from this one object.
    static const sidebar::SidebarNameOrder order;
    return order;
}

} // namespace

// Two passes fill one bounded list: messages first, then tasks by title or project name. The order
// matters, since a task is offered only once it is known whether its messages matched. A blank
// query gives no hits.
QList<RemoteSidebarSearchResult> searchResults(
    const RemoteSnapshot &snapshot, const QString &searchText, palette::SearchFolding &folding)
{
    QList<RemoteSidebarSearchResult> results;
    const QString query = searchText.trimmed();
    if (query.isEmpty())
        return results;
    const QString folded = folding.fold(query);
    const QByteArray needle = folded.toUtf8();
    const auto &workspaces = snapshot.workspaces;

    struct Hit
    {
        qint64 date = 0;
        palette::ScanPosition order; // a task hit comes after the task's messages
    };
    // Newest first. Equal dates fall back to the place in the snapshot, so the same snapshot and
    // query rank the same way each time.
    const auto before = [](const Hit &a, const Hit &b) {
        if (a.date != b.date)
            return a.date > b.date;
        return a.order < b.order;
    };
    palette::BestHits<Hit, decltype(before)> best(kSearchLimit, before);
    // Larger than any entry's index, so it marks a hit as the task's own and also sorts it behind
    // that task's messages when the dates are equal.
    constexpr int kTaskItem = std::numeric_limits<int>::max();

    // Messages, newest conversations first, until nothing older could be kept. Which
    // conversations were read, and whether they gave a message hit, decides their task hit.
    QHash<quint64, bool> read;
    // Packs both positions into one number, the project in the upper 32 bits: project 2, task 5
    // gives 0x200000005. The cast through quint32 keeps a sign from spreading into the upper half.
    const auto key = [](int w, int t) { return (quint64(quint32(w)) << 32) | quint32(t); };
    // The stop test is strict. With a full list whose worst date is 500, a conversation dated 499
    // ends the pass, but one dated 500 is still read, as it may win the tie by its position.
    folding.searchNewestFirst(
        workspaces, needle,
        [&](const palette::SearchFolding::Conversation &c,
            palette::SearchFolding::FoldedEntries &fold) {
            bool gave = false;
            palette::SearchFolding::find(fold, needle, [&](int i, qint64 date) {
                best.offer({ date, { c.workspace, c.thread, i } });
                gave = true;
            });
            // Stored also when nothing matched: the task pass must tell "read, no hit" from "not
            // read", or it would search the conversation again.
            read.insert(key(c.workspace, c.thread), gave);
        },
        [&](qint64 newestLeft) { return best.full() && best.worst().date > newestLeft; });

    // Tasks by their title or their project's name, when they gave no message hit. A task
    // not read above has only messages too old to be kept; it is read now only when its
    // own hit could still be kept.
    for (int w = 0; w < workspaces.size(); ++w) {
        const RemoteWorkspace &workspace = workspaces.at(w);
        if (workspace.threads.isEmpty())
            continue;
        // Tested once per project; a match makes each of its tasks a candidate whatever its title.
        const bool projectMatches
            = palette::CommandPaletteSearch::contains(workspace.name, folded, folding);
        for (int t = 0; t < workspace.threads.size(); ++t) {
            const RemoteThread &thread = workspace.threads.at(t);
            if (!projectMatches
                && !palette::CommandPaletteSearch::contains(thread.title, folded, folding))
                continue;
            const Hit hit { thread.updatedAt.toMSecsSinceEpoch(), { w, t, kTaskItem } };
            if (best.full() && !before(hit, best.worst()))
                continue;
            auto found = read.constFind(key(w, t));
            bool gave = false;
            if (found != read.constEnd()) {
                gave = *found;
            } else {
                auto &fold = folding.entries(workspace, thread);
                palette::SearchFolding::prepare(
                    QList<palette::SearchFolding::FoldedEntries *> { &fold }, needle);
                // The matches themselves are not offered, being too old to be kept. That there is
                // one is enough to drop the task's own hit.
                palette::SearchFolding::find(fold, needle, [&](int, qint64) { gave = true; });
            }
            if (!gave)
                best.offer(hit);
        }
    }
    folding.sweep();

    const auto hits = best.take();
    results.reserve(qsizetype(hits.size()));
    const QString taskLine = taskSnippet(snapshot);
    for (const Hit &hit : hits) {
        RemoteSidebarSearchResult result;
        result.workspace = hit.order.workspace;
        result.thread = hit.order.thread;
        const RemoteThread &thread = workspaces.at(result.workspace).threads.at(result.thread);
        // `entry` is set only for message hits, so its default must be negative for id() to treat
        // this one as a task.
        if (hit.order.item == kTaskItem) {
            result.snippet = taskLine;
            result.date = thread.updatedAt;
        } else {
            result.entry = hit.order.item;
            const RemoteChatEntry &entry = thread.entries.at(result.entry);
            // The snippet is cut from the original text with the trimmed query as typed, not with
            // the folded forms used for matching.
            result.snippet = searchSnippet(entry.text, query);
            result.date = entry.createdAt;
        }
        results.append(std::move(result));
    }
    return results;
}

QString searchSnippet(const QString &text, const QString &query)
{
    return palette::CommandPaletteSearch::snippet(text, query, { 42, 150, 130 });
}

QString taskSnippet(const RemoteSnapshot &snapshot)
{
    return QStringLiteral("Task on ") + snapshot.hostName;
}

QList<int> sortedWorkspaces(const RemoteSnapshot &snapshot)
{
    // A throwaway map: names that need the collator are collated anew at each call. Callers that
    // sort repeatedly should use the overload below and keep the map.
    QHash<QString, QCollatorSortKey> keys;
    return sortedWorkspaces(snapshot, keys);
}

// `keys` is both read and replaced: on return it holds keys for the names now listed, or nothing
// when plain keys were enough.
QList<int> sortedWorkspaces(const RemoteSnapshot &snapshot, QHash<QString, QCollatorSortKey> &keys)
{
    const auto &list = snapshot.workspaces;
    QList<int> order = indices(list.size());
    const auto sorted = [&](const auto &names) {
        sortStably(order, [&](int a, int b) {
            const RemoteWorkspace &x = list.at(a);
            const RemoteWorkspace &y = list.at(b);
            const bool xp = x.isPinned.value_or(false), yp = y.isPinned.value_or(false);
            if (xp != yp)
                return xp;
            const bool xg = x.isGeneral.value_or(false), yg = y.isGeneral.value_or(false);
            if (xg != yg)
                return xg;
            return names.at(a).compare(names.at(b)) < 0;
        });
        return order;
    };
    // Most names are plain ASCII, whose keys are made without the collator; a list with any
    // other name is collated whole, as plain keys do not compare with the collator's.
    // Pinned projects first, then the General one, then the rest, each by name.
    std::string plain;
    // The keys lie end to end in one buffer. With lengths 4 and 6 the ends are 4 and 10, so the
    // second key starts at 4 and is 6 long.
    std::vector<std::size_t> ends; // where each name's key ends in `plain`
    ends.reserve(size_t(list.size()));
    for (const RemoteWorkspace &w : list) {
        const char rank = w.isPinned.value_or(false) ? 0 : w.isGeneral.value_or(false) ? 1 : 2;
        if (!nameOrder().appendPlainKey(w.name, rank, plain))
            break;
        ends.push_back(plain.size());
    }
    // The loop above stops at the first name without a plain key, so the counts agree only if all
    // names have one. An empty list also passes and returns an empty order.
    if (ends.size() == size_t(list.size())) {
        keys.clear();
        const auto key = [&](int i) {
            const std::size_t start = i == 0 ? 0 : ends[size_t(i) - 1];
            // A view into `plain`, which must not grow from here on: an append could move the
            // buffer under the views.
            return std::string_view(plain).substr(start, ends[size_t(i)] - start);
        };
        sortStably(order, [&](int a, int b) { return key(a) < key(b); });
        return order;
    }
    plain = {};
    ends = {};
    // Each name is collated once, not at each of the sort's comparisons; the keys of names
    // no longer listed are let go.
    QHash<QString, QCollatorSortKey> kept;
    kept.reserve(list.size());
    std::vector<QCollatorSortKey> names;
    names.reserve(list.size());
    for (const RemoteWorkspace &w : list) {
        const auto known = keys.constFind(w.name);
        // Looked up by name alone, so a renamed project gets a new key while reordering or pinning
        // reuses the old one.
        names.push_back(known == keys.cend() ? nameOrder().sortKey(w.name) : *known);
        kept.insert(w.name, names.back());
    }
    keys = std::move(kept);
    return sorted(names);
}

namespace {

// The tasks of `workspace` that `archived` selects, pinned first when `pinnedFirst`, then
// newest first; stable.
QList<int> threadsInOrder(const RemoteWorkspace &workspace, bool archived, bool pinnedFirst)
{
    const auto &threads = workspace.threads;
    QList<int> order;
    // Both arrays are indexed by the task's position in the workspace, not by its place in
    // `order`; slots of tasks left out stay 0 and are not read. Filling them first spares a date
    // conversion at each comparison.
    std::vector<qint64> times(size_t(threads.size()), 0);
    std::vector<char> pinned(size_t(threads.size()), 0);
    for (int i = 0; i < threads.size(); ++i) {
        const RemoteThread &thread = threads.at(i);
        if (thread.isArchived.value_or(false) != archived)
            continue;
        order.append(i);
        times[size_t(i)] = common::timeOrder(thread.updatedAt);
        pinned[size_t(i)] = pinnedFirst && thread.isPinned.value_or(false);
    }
    // With times 100, 300 and 200 and the first task pinned, the order is 0, 1, 2; when pins are
    // ignored it is 1, 2, 0.
    sortStably(order, [&](int a, int b) {
        if (pinned[size_t(a)] != pinned[size_t(b)])
            return pinned[size_t(a)] > pinned[size_t(b)];
        return times[size_t(a)] > times[size_t(b)];
    });
    return order;
}

} // namespace

QList<int> activeThreads(const RemoteWorkspace &workspace)
{
    return threadsInOrder(workspace, false, true);
}

// A pin has no effect among archived tasks, which go by time alone.
QList<int> archivedThreads(const RemoteWorkspace &workspace)
{
    return threadsInOrder(workspace, true, false);
}

// The project the task is in is left out, General comes first and the rest go by name; pins play
// no part here. An id not in the snapshot leaves nothing out.
QList<int> moveDestinations(const RemoteSnapshot &snapshot, const QString &workspaceID)
{
    const auto &list = snapshot.workspaces;
    QList<int> order;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id != workspaceID)
            order.append(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool ag = list.at(a).isGeneral.value_or(false),
                   bg = list.at(b).isGeneral.value_or(false);
        if (ag != bg)
            return ag;
        return nameOrder().before(list.at(a).name, list.at(b).name);
    });
    return order;
}

// Starting and running runs have no colour of their own and end as "dim", like any status not
// named here.
QString activityColor(const QString &status)
{
    if (status == u"waitingApproval")
        return QStringLiteral("warning");
    if (status == u"failed" || status == u"interrupted")
        return QStringLiteral("red");
    if (status == u"completed")
        return QStringLiteral("acid");
    return QStringLiteral("dim");
}

// A run waiting for approval still counts as active, though activityColor sets it apart from a
// running one.
bool isActiveStatus(const QString &status)
{
    return status == u"starting" || status == u"running" || status == u"waitingApproval";
}

QString threadStatusMark(const QString &status)
{
    if (status == u"starting" || status == u"running")
        return QStringLiteral("running");
    if (status == u"waitingApproval")
        return QStringLiteral("approval");
    if (status == u"failed" || status == u"interrupted")
        return QStringLiteral("stopped");
    if (status == u"completed")
        return QStringLiteral("completed");
    return QStringLiteral("dot");
}

// Groups statuses as threadStatusMark does but under other names, and any status not listed, an
// empty one included, shows as "cancelled" rather than as a neutral dot.
QString inboxSymbol(const QString &status)
{
    if (status == u"starting" || status == u"running")
        return QStringLiteral("spinner");
    if (status == u"waitingApproval")
        return QStringLiteral("approval");
    if (status == u"failed" || status == u"interrupted")
        return QStringLiteral("failed");
    if (status == u"completed")
        return QStringLiteral("completed");
    return QStringLiteral("cancelled");
}

// A null entry stands for a hit on the task itself. A provider that is recognised wins over the
// kind, so even a "user" entry would show its provider's image; an unrecognised one falls through
// to the kind.
QString hitIcon(const RemoteChatEntry *entry)
{
    if (!entry)
        return QStringLiteral("bubble.left");
    if (entry->provider) {
        if (const auto provider = model::fromRawValue<model::AgentProvider>(*entry->provider))
            return model::ProviderRegistry::descriptor(*provider).systemImage;
    }
    if (entry->kind == u"user")
        return QStringLiteral("person.fill");
    if (entry->kind == u"assistant")
        return QStringLiteral("sparkles");
    if (entry->kind == u"system")
        return QStringLiteral("info.circle");
    return QStringLiteral("bubble.left");
}

QString connectionLabel(const MacRemoteConnectionState &state)
{
    using K = MacRemoteConnectionState::Kind;
    // No default case, so a compiler can warn when a new kind is not handled. The route matters
    // only while connected, and anything but relay reads as the local network.
    switch (state.kind) {
    case K::connected:
        return state.route == MacRemoteRoute::relay ? QStringLiteral("Secure internet relay")
                                                    : QStringLiteral("Direct on local network");
    case K::reconnecting:
        return QStringLiteral("Reconnecting\u2026");
    case K::failed:
        return QStringLiteral("Connection problem");
    case K::disconnected:
        return QStringLiteral("Not connected");
    case K::connecting:
        return QStringLiteral("Connecting\u2026");
    case K::waitingForHost:
        return platform::DesktopWords::say(QStringLiteral("Waiting for host Mac\u2026"));
    }
    return {};
}

QString sidebarDotColor(const MacRemoteConnectionState &state)
{
    using K = MacRemoteConnectionState::Kind;
    switch (state.kind) {
    case K::connected:
        return QStringLiteral("acid");
    case K::reconnecting:
    case K::connecting:
    case K::waitingForHost:
        return QStringLiteral("warning");
    case K::failed:
        return QStringLiteral("red");
    case K::disconnected:
        return QStringLiteral("dim");
    }
    // Reached only by a value outside the enum. It still gives a theme colour name, where
    // connectionLabel gives an empty text.
    return QStringLiteral("dim");
}

} // namespace RemoteSidebarRules

} // namespace kestrove::ui::remote
