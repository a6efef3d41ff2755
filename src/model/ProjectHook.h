#pragma once

#include "model/RecordKeys.h"

#include "model/ProjectHookEvent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The keys ProjectHook is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROJECT_HOOK_KEYS(X) \
    X(id) X(event) X(relativeExecutablePath) X(enabled)
// clang-format on
KESTROVE_RECORD_KEYS(ProjectHook, KESTROVE_PROJECT_HOOK_KEYS)

// An executable inside the project that runs on a task event.
struct ProjectHook
{
    QUuid id;
    ProjectHookEvent event = ProjectHookEvent::beforeTask;
    QString relativeExecutablePath;
    bool enabled = true;

    // What the user sees when a hook path is refused.
    static QString refusalMessage();

    // A new hook (random id, enabled), or nullopt when `relativeExecutablePath` is not a
    // path inside the project: empty, absolute, or one that climbs out of the project
    // folder once "." and ".." are resolved ("../x", "bin/../../x").
    static std::optional<ProjectHook> create(
        ProjectHookEvent event, const QString &relativeExecutablePath);
    static bool isPathInsideProject(const QString &relativeExecutablePath);

    QJsonObject toJson() const;
    static std::optional<ProjectHook> fromJson(const QJsonValue &value, QString *error = nullptr);
    bool operator==(const ProjectHook &) const = default;
};

} // namespace kestrove::model
