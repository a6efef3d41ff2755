#pragma once

#include "remote/MacRemoteClient.h"
#include "remote/wire/RemoteSnapshot.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace kestrove::ui::palette {
class SearchFolding;
}

namespace kestrove::ui::remote {

// One hit of the host search: a message of a host task, or the task itself (its title or
// its project's name matched). Indices point into the snapshot it was found in.
struct RemoteSidebarSearchResult
{
    int workspace = -1;
    int thread = -1;
    int entry = -1; // -1: a task hit
    QString snippet;
    QDateTime date; // the message's creation, or the task's last update

    bool isMessage() const { return entry >= 0; }
    // The task's id, "-", then the entry's id or "task".
    QString id(const kestrove::remote::RemoteSnapshot &snapshot) const;
    bool operator==(const RemoteSidebarSearchResult &) const = default;
};

// The remote sidebar's rules: pure functions of the snapshot and their arguments.
namespace RemoteSidebarRules {

inline constexpr int kSearchLimit = 60;

// Hits for `searchText` trimmed: every message (neither tool call nor thought) holding the
// query, and a task hit for a task without one whose title or project name holds it; newest
// first, equal times in scan order, at most 60. `folding` keeps folded texts between calls.
QList<RemoteSidebarSearchResult> searchResults(const kestrove::remote::RemoteSnapshot &snapshot,
    const QString &searchText, palette::SearchFolding &folding);
// The excerpt of a message hit: 42 characters before the match, 150 in all, "…" where
// cut; the first 130 characters when the query is not found.
QString searchSnippet(const QString &text, const QString &query);
// "Task on " and the host's name.
QString taskSnippet(const kestrove::remote::RemoteSnapshot &snapshot);

// Projects: pinned, then General, then by name in the file browser's order; stable.
QList<int> sortedWorkspaces(const kestrove::remote::RemoteSnapshot &snapshot);
// The same, with the names' collation keys kept in `keys` from one snapshot to the next
// (a host sends its thousands of project names again with every snapshot).
QList<int> sortedWorkspaces(
    const kestrove::remote::RemoteSnapshot &snapshot, QHash<QString, QCollatorSortKey> &keys);
// A project's tasks not archived: pinned first, then newest first; stable.
QList<int> activeThreads(const kestrove::remote::RemoteWorkspace &workspace);
// Its archived tasks, newest first; stable.
QList<int> archivedThreads(const kestrove::remote::RemoteWorkspace &workspace);
// Every project but `workspaceID`: General first, then by name; stable.
QList<int> moveDestinations(
    const kestrove::remote::RemoteSnapshot &snapshot, const QString &workspaceID);

// A theme colour name for a run status: "warning", "red", "acid" or "dim".
QString activityColor(const QString &status);
// "starting", "running" and "waitingApproval" count as active.
bool isActiveStatus(const QString &status);
// The task row's status mark: "running", "approval", "stopped", "completed" or "dot".
QString threadStatusMark(const QString &status);
// The activity inbox's symbol: "spinner", "approval", "failed", "completed" or "cancelled".
QString inboxSymbol(const QString &status);
// The icon of a hit: "bubble.left" for a task, the provider's symbol, else by kind.
QString hitIcon(const kestrove::remote::RemoteChatEntry *entry);

// The link in words: "Direct on local network", "Reconnecting…", …
QString connectionLabel(const kestrove::remote::MacRemoteConnectionState &state);
// The sidebar's status dot: "acid", "warning", "red" or "dim".
QString sidebarDotColor(const kestrove::remote::MacRemoteConnectionState &state);

} // namespace RemoteSidebarRules

} // namespace kestrove::ui::remote
