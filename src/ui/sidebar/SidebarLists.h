#pragma once

#include "model/AppSection.h"
#include "model/Workspace.h"
#include "ui/common/SidebarNameOrder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace kestrove::ui::sidebar {

// A conversation listed by the sidebar with the workspace that holds it. Points into the
// workspace list it was built from, and lives no longer than that list.
struct SidebarThreadReference
{
    const model::Workspace *workspace = nullptr;
    const model::ChatThread *thread = nullptr;
};

// A titled run of recent conversations: "Today", "Yesterday", "Previous 7 days", "Older".
struct SidebarThreadGroup
{
    QString title;
    QList<SidebarThreadReference> threads;
};

// The sidebar's lists, each computed from the workspace list as it stands. Conversation
// lists are newest first, stable: equal times keep the workspace and stored order.
namespace SidebarLists {

using IsGeneral = std::function<bool(const model::Workspace &)>;

inline constexpr int kRecentLimit = 30;

QList<SidebarThreadReference> recentThreads(const QList<model::Workspace> &workspaces);
QList<SidebarThreadGroup> recentThreadGroups(const QList<SidebarThreadReference> &recent,
    const QDateTime &now, const QTimeZone &zone = QTimeZone::systemTimeZone());
// The day group of one date: calendar days in `zone`, so a day of 23 or 25 hours counts
// as one day.
QString dayGroup(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);
// The system's time zone as the lists group by it, looked up at most once a second (main
// thread): finding it reads the file system, and a streamed chunk asks for it once per list.
// A change of the system's zone shows a second later at most.
QTimeZone systemZone();
// The starts of the day groups, worked out once for a whole list: finding the start of a
// day in a time zone costs far more than comparing a date with it.
struct DayGroups
{
    DayGroups(const QDateTime &now, const QTimeZone &zone);
    QString of(const QDateTime &date) const;
    // Whether groups worked out at `now` in `zone` would be these: the same zone, and `now`
    // on the same day in it. A list keeps its groups while they hold, rather than finding
    // the starts of three days again for every streamed chunk.
    bool holdAt(const QDateTime &now, const QTimeZone &zone) const;

private:
    QTimeZone m_zone;
    QDateTime m_today;
    QDateTime m_tomorrow;
    QDateTime m_yesterday;
    QDateTime m_week;
};
QList<SidebarThreadReference> pinnedMatches(const QList<model::Workspace> &workspaces,
    model::AppSection section, const IsGeneral &isGeneral);
QList<SidebarThreadReference> archivedThreads(const QList<model::Workspace> &workspaces);
// Every project but General: pinned first, then by name.
QList<const model::Workspace *> matchingWorkspaces(
    const QList<model::Workspace> &workspaces, const IsGeneral &isGeneral);
// A project's open, unpinned conversations, newest first.
QList<const model::ChatThread *> visibleThreads(const model::Workspace &workspace);
// Where a conversation of `workspace` may move: General first, then by name.
QList<const model::Workspace *> moveDestinations(const QList<model::Workspace> &workspaces,
    const model::Workspace &workspace, const IsGeneral &isGeneral);

} // namespace SidebarLists

} // namespace kestrove::ui::sidebar
