#pragma once

#include "model/AppSection.h"
#include "model/Workspace.h"

#include <QCollator>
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

// Project names in the file browser's order: case-insensitive, digit runs by value. The C
// locale ignores both, so it orders names as English does.
class SidebarNameOrder
{
public:
    SidebarNameOrder();
    bool before(const QString &a, const QString &b) const { return m_collator.compare(a, b) < 0; }
    // A key whose order is `before`'s: a long list is sorted by keys, each name read once.
    QCollatorSortKey sortKey(const QString &name) const { return m_collator.sortKey(name); }

private:
    QCollator m_collator;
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
