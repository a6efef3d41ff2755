#pragma once

#include "model/ChatThread.h"
#include "model/ConnectionState.h"
#include "model/DiffHunk.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/PermissionRequest.h"
#include "model/ProjectContextProfile.h"
#include "model/ProjectHookEvent.h"
#include "model/ProviderRoutingMode.h"
#include "model/ReviewAnnotation.h"
#include "model/TaskWorkspaceMode.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrove::ui::inspector::InspectorRules {

// The most changed files, hunks and characters one view shows.
inline constexpr int kVersionHistoryRows = 12;
inline constexpr int kQueueRows = 12;
inline constexpr int kRecentToolEntries = 40;
inline constexpr int kGuidanceRows = 5;
inline constexpr int kReviewHunks = 30;
inline constexpr int kHunkCharacters = 7000;
// The largest part of a file the preview reads.
inline constexpr qint64 kPreviewTextBytes = 256 * 1024;

// A tab badge: none (empty) at 0, the number below 100, else "99+".
QString badgeText(int count);
int changesBadge(const model::GitWorkspaceSnapshot &snapshot);
// Queued prompts plus one while the selected thread's agent works.
int backgroundBadge(const model::ChatThread *thread, const model::ConnectionState &state);

// Provider sessions held for the thread: one per provider map entry, else 1 for a legacy
// session id, else 0.
int sessionCount(const model::ChatThread *thread);
// Completed plan steps plus completed tool calls of the whole thread ("completed" exactly).
int completedTaskCount(const QList<model::PlanEntry> &plan, const model::ChatThread *thread);
// The last `limit` tool entries, in transcript order.
QList<model::ChatEntry> recentToolEntries(
    const QList<model::ChatEntry> &entries, int limit = kRecentToolEntries);

// The mode buttons stop while a task-safety operation runs and while the agent is busy
// (starting a turn counts as busy); "Shared" also stops for an isolated thread.
bool modeButtonEnabled(model::TaskWorkspaceMode mode, const model::ChatThread *thread,
    bool taskSafetyWorking, const model::ConnectionState &state);
QString modeDescription(const model::ChatThread *thread);

// The theme colour name of a changed file's status letter.
QString statusColor(const QString &statusLabel);

// Routing tiles: title, help text and symbol of each mode.
QString routingTitle(model::ProviderRoutingMode mode);
QString routingHelp(model::ProviderRoutingMode mode);
QString routingIcon(model::ProviderRoutingMode mode);

QString hookEventLabel(model::ProjectHookEvent event);

// The hunks the review canvas shows: the first 30 of the diff.
QList<model::DiffHunk> reviewHunks(const QString &diff);
// "Approved", "Reviewed" or "" from the newest note tied to the hunk.
QString noteStatus(const QList<model::ReviewAnnotation> &notes, const model::DiffHunk &hunk);

// The project files the preview offers even when no task touched them, in order.
QStringList previewCandidates();

} // namespace kestrove::ui::inspector::InspectorRules
