/*
 * Derives the inspector's badges, labels, colour names and list excerpts from model values. The
 * functions keep no changing state and send no signals, so InspectorState can call them on every
 * refresh and compare the results with what it already shows. A null thread means that none is
 * selected, and each function that takes a thread has an answer for it.
 */
#include "ui/inspector/InspectorRules.h"

#include "model/ProviderRegistry.h"
#include "safety/UnifiedDiffParser.h"

namespace kestrove::ui::inspector::InspectorRules {

using model::ConnectionState;

QString badgeText(int count)
{
    // Negative counts give no badge either; 99 shows as "99" and 100 as "99+".
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

int changesBadge(const model::GitWorkspaceSnapshot &snapshot)
{
    return int(snapshot.files.size());
}

int backgroundBadge(const model::ChatThread *thread, const ConnectionState &state)
{
    // Three queued prompts and a working agent give 4. The agent counts even when no thread is
    // given.
    const int queued = thread ? int(thread->queuedPrompts.size()) : 0;
    return queued + (state.kind() == ConnectionState::Kind::working ? 1 : 0);
}

int sessionCount(const model::ChatThread *thread)
{
    if (!thread)
        return 0;
    // A map that is present but empty falls through to the single session id.
    if (thread->providerSessionIDs && !thread->providerSessionIDs->isEmpty())
        return int(thread->providerSessionIDs->size());
    return thread->sessionId ? 1 : 0;
}

int completedTaskCount(const QList<model::PlanEntry> &plan, const model::ChatThread *thread)
{
    static const QString completed = QStringLiteral("completed");
    int count = 0;
    for (const auto &step : plan) {
        if (step.status == completed)
            ++count;
    }
    if (thread) {
        // While a transcript is still undecoded, InspectorState passes null here, so only plan
        // steps count until it has been read.
        for (const auto &entry : thread->entries.list()) {
            if (entry.kind == model::ChatEntryKind::tool && entry.status
                && *entry.status == completed)
                ++count;
        }
    }
    return count;
}

QList<model::ChatEntry> recentToolEntries(const QList<model::ChatEntry> &entries, int limit)
{
    QList<model::ChatEntry> found;
    // Walks back from the newest entry so that a long transcript is left as soon as the limit is
    // reached; prepending restores the order. With limit 2, the tools A, B, C are met as C, then
    // B, and come out as B, C.
    for (qsizetype i = entries.size() - 1; i >= 0 && found.size() < limit; --i) {
        if (entries.at(i).kind == model::ChatEntryKind::tool)
            found.prepend(entries.at(i));
    }
    return found;
}

bool modeButtonEnabled(model::TaskWorkspaceMode mode, const model::ChatThread *thread,
    bool taskSafetyWorking, const ConnectionState &state)
{
    if (taskSafetyWorking)
        return false;
    if (state.kind() == ConnectionState::Kind::working
        || state.kind() == ConnectionState::Kind::connecting)
        return false;
    // Only the way back from isolated to shared is barred. The isolated button stays enabled for
    // an isolated thread, and without a thread both are.
    return !(mode == model::TaskWorkspaceMode::shared && thread
        && thread->workspaceMode == model::TaskWorkspaceMode::isolated);
}

QString modeDescription(const model::ChatThread *thread)
{
    if (thread && thread->workspaceMode == model::TaskWorkspaceMode::isolated)
        return QStringLiteral("Run this task in its own Git worktree so parallel agents cannot "
                              "overwrite each other.");
    return QStringLiteral("Work directly in the project you opened.");
}

QString statusColor(const QString &statusLabel)
{
    if (statusLabel == QLatin1String("A"))
        return QStringLiteral("acidSoft");
    if (statusLabel == QLatin1String("D"))
        return QStringLiteral("red");
    if (statusLabel == QLatin1String("U"))
        return QStringLiteral("warning");
    // Every other letter falls through to the neutral colour.
    return QStringLiteral("muted");
}

QString routingTitle(model::ProviderRoutingMode mode)
{
    return model::title(mode);
}

QString routingHelp(model::ProviderRoutingMode mode)
{
    return model::detail(mode);
}

QString routingIcon(model::ProviderRoutingMode mode)
{
    // A mode without a fixed provider has no provider symbol to borrow, so it gets the branch
    // symbol.
    const auto provider = model::fixedProvider(mode);
    return provider ? model::ProviderRegistry::descriptor(*provider).systemImage
                    : QStringLiteral("arrow.triangle.branch");
}

QString hookEventLabel(model::ProjectHookEvent event)
{
    // There is no default case, so a compiler can warn when a new event lacks its label.
    switch (event) {
    case model::ProjectHookEvent::beforeTask:
        return QStringLiteral("Before task");
    case model::ProjectHookEvent::afterTask:
        return QStringLiteral("After task");
    case model::ProjectHookEvent::taskFailed:
        return QStringLiteral("When task fails");
    }
    return {};
}

QList<model::DiffHunk> reviewHunks(const QString &diff)
{
    QList<model::DiffHunk> hunks = safety::UnifiedDiffParser::parse(diff);
    // The size check matters: resizing a shorter list to 30 would pad it with empty hunks.
    if (hunks.size() > kReviewHunks)
        hunks.resize(kReviewHunks);
    return hunks;
}

QString noteStatus(const QList<model::ReviewAnnotation> &notes, const model::DiffHunk &hunk)
{
    // Searches from the back so that the last matching note decides. A note belongs to a hunk when
    // the file path is equal and the body contains the hunk's header, which is why InspectorState
    // puts the header into each note it adds. Accepted reads "Approved", any other decision
    // "Reviewed".
    for (qsizetype i = notes.size() - 1; i >= 0; --i) {
        const auto &note = notes.at(i);
        if (note.filePath != hunk.filePath || !note.body.contains(hunk.header))
            continue;
        return note.decision == model::ReviewDecision::accepted ? QStringLiteral("Approved")
                                                                : QStringLiteral("Reviewed");
    }
    return {};
}

QStringList previewCandidates()
{
    // Both spellings of the readme are listed because they are different files on a case-sensitive
    // file system.
    return { QStringLiteral("index.html"), QStringLiteral("README.md"), QStringLiteral("readme.md"),
        QStringLiteral("package.json"), QStringLiteral("public/index.html"),
        QStringLiteral("dist/index.html"), QStringLiteral("build/index.html") };
}

} // namespace kestrove::ui::inspector::InspectorRules
