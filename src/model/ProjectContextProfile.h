#pragma once

#include "model/RecordKeys.h"

#include "model/ProjectContextSource.h"
#include "model/ProjectDecision.h"
#include "model/ProjectHook.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestrove::model {

// The keys ProjectContextProfile is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROJECT_CONTEXT_PROFILE_KEYS(X) \
    X(instructions) X(pinnedFiles) X(decisions) X(discoveredSources) X(updatedAt) X(hooks)
// clang-format on
KESTROVE_RECORD_KEYS(ProjectContextProfile, KESTROVE_PROJECT_CONTEXT_PROFILE_KEYS)

// What the system keeps about a project folder besides its files. One per workspace,
// stored in its own file named after the workspace id.
struct ProjectContextProfile
{
    QString instructions;
    QStringList pinnedFiles;
    QList<ProjectDecision> decisions; // oldest first
    QList<ProjectContextSource> discoveredSources; // in the order of discovery
    std::optional<QList<ProjectHook>> hooks; // absent until the first hook is added
    QDateTime updatedAt;

    // How many of the newest decisions the prompt block carries.
    static constexpr qsizetype kPromptDecisionCount = 20;

    // A profile with nothing in it, dated `now`.
    static ProjectContextProfile createEmpty(const QDateTime &now);

    // The block that goes in front of a prompt, cut to `maxCharacters` user-perceived
    // characters without any marker; "" when there is nothing to say.
    QString promptContext(qsizetype maxCharacters) const;
    // "Instructions · 1 pinned file · 25 decisions · 3 guidance files", or nullopt when
    // there is nothing to show.
    std::optional<QString> summary() const;

    // The changes a user makes. Each one dates the profile `now`; saving is up to the caller.
    void setInstructions(const QString &text, const QDateTime &now);
    // False (and no change) when the title or the detail is empty once trimmed.
    bool appendDecision(const QString &title, const QString &detail, const QDateTime &now);
    // Adds an enabled hook and returns it, or returns nullopt and changes nothing when the
    // path is not inside the project (ProjectHook::refusalMessage() tells the user why).
    std::optional<ProjectHook> addHook(
        ProjectHookEvent event, const QString &relativeExecutablePath, const QDateTime &now);
    // False when no hook has that id.
    bool removeHook(const QUuid &hookID, const QDateTime &now);
    // The hooks that run on `event`, in list order.
    QList<ProjectHook> enabledHooks(ProjectHookEvent event) const;

    QJsonObject toJson() const;
    static std::optional<ProjectContextProfile> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const ProjectContextProfile &) const = default;
};

} // namespace kestrove::model
