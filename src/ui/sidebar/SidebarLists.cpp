/*
 * Builds the sidebar's lists by filtering the workspaces and their conversations, then sorting
 * what is left. The conversation lists share one newest-first sort, and recent ones can then be
 * split into day groups. The project lists sort by name after putting pinned projects or General
 * in front. Results hold pointers into the list passed in, so they must not be used once it is
 * changed or destroyed.
 */
#include "ui/sidebar/SidebarLists.h"

#include "ui/common/TimeOrder.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove::ui::sidebar {

namespace SidebarLists {

namespace {

// Newest first, ties in list order, keeping the first `limit` (all when negative).
template <typename Item, typename Time>
void sortNewestFirst(QList<Item> &list, Time time, qsizetype limit = -1)
{
    // An item's time as a number, with its place in the list. Sorting these small records works
    // out each time once rather than at every comparison.
    struct Keyed
    {
        qint64 when;
        qsizetype at;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        keyed.push_back({ common::timeOrder(time(list.at(i))), i });
    }
    const auto newer = [](const Keyed &a, const Keyed &b) {
        // The place breaks ties, so no two records compare equal and partial_sort, which is not
        // stable by itself, still gives a stable result.
        return a.when != b.when ? a.when > b.when : a.at < b.at;
    };
    // The limit is capped at the list's size, as partial_sort must not be given a middle past the
    // end. With 45 items and a limit of 30, the newest 30 are put in order and the other 15 are
    // dropped.
    const qsizetype kept = limit < 0 ? list.size() : std::min(limit, list.size());
    std::partial_sort(keyed.begin(), keyed.begin() + kept, keyed.end(), newer);
    QList<Item> sorted;
    sorted.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        sorted.append(list.at(keyed.at(size_t(i)).at));
    list = std::move(sorted);
}

const QDateTime &referenceTime(const SidebarThreadReference &reference)
{
    return reference.thread->updatedAt;
}

// Gathers the conversations that `keep` accepts, in workspace order and then stored order, which
// is the order the sort falls back on for equal times. The references hold the addresses of the
// caller's elements, so `workspaces` must not be a temporary that dies before the result.
template <typename Keep>
QList<SidebarThreadReference> collect(
    const QList<model::Workspace> &workspaces, Keep keep, qsizetype limit = -1)
{
    QList<SidebarThreadReference> list;
    for (const model::Workspace &workspace : workspaces) {
        for (const model::ChatThread &thread : workspace.threads) {
            if (keep(workspace, thread))
                list.append({ &workspace, &thread });
        }
    }
    sortNewestFirst(list, referenceTime, limit);
    return list;
}

} // namespace

QList<SidebarThreadReference> recentThreads(const QList<model::Workspace> &workspaces)
{
    // The filter runs before the limit, so pinned and archived conversations take up none of the
    // 30 places.
    return collect(
        workspaces,
        [](const model::Workspace &, const model::ChatThread &thread) {
            return !thread.isPinned && !thread.isArchived;
        },
        kRecentLimit);
}

QTimeZone systemZone()
{
    static QElapsedTimer lookedUp;
    static QTimeZone zone;
    // The timer is invalid until its first start, which forces a lookup on the first call. The
    // statics have no lock, hence the main thread rule.
    if (!lookedUp.isValid() || lookedUp.hasExpired(1000)) {
        zone = QTimeZone::systemTimeZone();
        lookedUp.start();
    }
    return zone;
}

DayGroups::DayGroups(const QDateTime &now, const QTimeZone &zone)
    : m_zone(zone)
{
    // The date is taken in `zone` first, because the same moment can fall on different days in
    // different zones. Going back by calendar days rather than by 24 hours keeps the limits at the
    // starts of days when the clocks change.
    const QDate today = now.toTimeZone(zone).date();
    m_today = today.startOfDay(zone);
    m_tomorrow = today.addDays(1).startOfDay(zone);
    m_yesterday = today.addDays(-1).startOfDay(zone);
    // A start that cannot be worked out takes the next later one, which leaves its group empty and
    // keeps the limits in order for `of`.
    if (!m_yesterday.isValid())
        m_yesterday = m_today;
    m_week = today.addDays(-7).startOfDay(zone);
    if (!m_week.isValid())
        m_week = m_yesterday;
}

bool DayGroups::holdAt(const QDateTime &now, const QTimeZone &zone) const
{
    // The start of tomorrow is excluded, so groups made on one day stop holding exactly at
    // midnight. Invalid limits never hold, which makes the caller work them out again.
    return m_today.isValid() && m_tomorrow.isValid() && now >= m_today && now < m_tomorrow
        && zone == m_zone;
}

QString DayGroups::of(const QDateTime &date) const
{
    // Tested from the latest limit down, so the first match wins. If today is the 15th, the 14th
    // is "Yesterday", the 8th to the 13th are "Previous 7 days" and the 7th is "Older". A time in
    // the future counts as "Today".
    if (date >= m_today)
        return QStringLiteral("Today");
    if (date >= m_yesterday)
        return QStringLiteral("Yesterday");
    if (date >= m_week)
        return QStringLiteral("Previous 7 days");
    return QStringLiteral("Older");
}

QString dayGroup(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    return DayGroups(now, zone).of(date);
}

QList<SidebarThreadGroup> recentThreadGroups(
    const QList<SidebarThreadReference> &recent, const QDateTime &now, const QTimeZone &zone)
{
    // Fixes the order in which groups appear. The titles must match the texts of DayGroups::of
    // exactly, since a conversation whose title matches none of them would be left out.
    QList<SidebarThreadGroup> groups {
        { QStringLiteral("Today"), {} },
        { QStringLiteral("Yesterday"), {} },
        { QStringLiteral("Previous 7 days"), {} },
        { QStringLiteral("Older"), {} },
    };
    const DayGroups days(now, zone);
    for (const SidebarThreadReference &reference : recent) {
        const QString title = days.of(reference.thread->updatedAt);
        for (SidebarThreadGroup &group : groups) {
            // Appending keeps the order of `recent` within a group.
            if (group.title == title)
                group.threads.append(reference);
        }
    }
    groups.removeIf([](const SidebarThreadGroup &group) { return group.threads.isEmpty(); });
    return groups;
}

QList<SidebarThreadReference> pinnedMatches(const QList<model::Workspace> &workspaces,
    model::AppSection section, const IsGeneral &isGeneral)
{
    const bool chat = section == model::AppSection::chat;
    return collect(
        workspaces, [&](const model::Workspace &workspace, const model::ChatThread &thread) {
            // The chat section lists pinned conversations from all workspaces; the other sections
            // leave out those of General.
            return thread.isPinned && !thread.isArchived && (chat || !isGeneral(workspace));
        });
}

QList<SidebarThreadReference> archivedThreads(const QList<model::Workspace> &workspaces)
{
    return collect(workspaces, [](const model::Workspace &, const model::ChatThread &thread) {
        return thread.isArchived;
    });
}

QList<const model::Workspace *> matchingWorkspaces(
    const QList<model::Workspace> &workspaces, const IsGeneral &isGeneral)
{
    QList<const model::Workspace *> list;
    for (const model::Workspace &workspace : workspaces) {
        if (!isGeneral(workspace))
            list.append(&workspace);
    }
    const SidebarNameOrder order;
    // Most names are plain ASCII, whose keys are made without the collator (which takes some
    // thousand instructions a comparison); a list with any other name is collated as before.
    // Pinned projects lead the keys.
    std::string plain;
    std::vector<std::size_t> ends; // where each name's key ends in `plain`
    ends.reserve(size_t(list.size()));
    for (const model::Workspace *workspace : std::as_const(list)) {
        // Stops at the first name that has no plain key. `ends` is then shorter than the list,
        // which sends the whole list to the collator below, so the two kinds of order are never
        // mixed.
        if (!order.appendPlainKey(workspace->name, workspace->isPinned ? 0 : 1, plain))
            break;
        ends.push_back(plain.size());
    }
    if (ends.size() == size_t(list.size())) {
        std::vector<qsizetype> at(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            at[size_t(i)] = i;
        // Cuts a name's key out of the shared string: with ends of 4 and 10, the second key is the
        // 6 characters from position 4. Views are made only after `plain` has stopped growing, as
        // growth could move its characters.
        const auto key = [&](qsizetype i) {
            const std::size_t start = i == 0 ? 0 : ends[size_t(i) - 1];
            return std::string_view(plain).substr(start, ends[size_t(i)] - start);
        };
        // Sorts places rather than pointers, since the place is what finds a key. Equal keys keep
        // the workspace order.
        std::stable_sort(
            at.begin(), at.end(), [&](qsizetype a, qsizetype b) { return key(a) < key(b); });
        QList<const model::Workspace *> sorted;
        sorted.reserve(list.size());
        for (const qsizetype i : at)
            sorted.append(list.at(i));
        return sorted;
    }
    std::stable_sort(
        list.begin(), list.end(), [&](const model::Workspace *a, const model::Workspace *b) {
            if (a->isPinned != b->isPinned)
                return a->isPinned;
            return order.before(a->name, b->name);
        });
    return list;
}

QList<const model::ChatThread *> visibleThreads(const model::Workspace &workspace)
{
    QList<const model::ChatThread *> list;
    for (const model::ChatThread &thread : workspace.threads) {
        if (!thread.isPinned && !thread.isArchived)
            list.append(&thread);
    }
    sortNewestFirst(list,
        [](const model::ChatThread *thread) -> const QDateTime & { return thread->updatedAt; });
    return list;
}

QList<const model::Workspace *> moveDestinations(const QList<model::Workspace> &workspaces,
    const model::Workspace &workspace, const IsGeneral &isGeneral)
{
    QList<const model::Workspace *> list;
    for (const model::Workspace &candidate : workspaces) {
        // A conversation cannot move to the workspace it is already in.
        if (candidate.id != workspace.id)
            list.append(&candidate);
    }
    const SidebarNameOrder order;
    std::stable_sort(
        list.begin(), list.end(), [&](const model::Workspace *a, const model::Workspace *b) {
            const bool ga = isGeneral(*a);
            const bool gb = isGeneral(*b);
            if (ga != gb)
                return ga;
            return order.before(a->name, b->name);
        });
    return list;
}

} // namespace SidebarLists

} // namespace kestrove::ui::sidebar
