/*
 * Creates project hooks from a relative path and converts them to and from JSON. create() lets
 * isPathInsideProject() decide first, so a refused path gets neither an id nor a record.
 */
#include "model/ProjectHook.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

#include <QDir>

namespace kestrove::model {

QString ProjectHook::refusalMessage()
{
    return QStringLiteral(
        "Hooks must be executable files inside the project, using a relative path.");
}

// Decides from the text alone, without looking at the disk.
bool ProjectHook::isPathInsideProject(const QString &relativeExecutablePath)
{
    if (relativeExecutablePath.isEmpty() || relativeExecutablePath.startsWith(QLatin1Char('/')))
        return false;
    // The hook runs as <project>/<path>; a path that climbs above the project folder once
    // normalised would run something outside it.
    const QString normalised = QDir::cleanPath(relativeExecutablePath);
    // "bin/../../run.sh" becomes "../run.sh" and is refused, while "bin/../run.sh" becomes
    // "run.sh" and passes. The slash in the prefix lets a name such as "..tools" through.
    return normalised != QLatin1String("..") && !normalised.startsWith(QLatin1String("../"));
}

std::optional<ProjectHook> ProjectHook::create(
    ProjectHookEvent event, const QString &relativeExecutablePath)
{
    if (!isPathInsideProject(relativeExecutablePath))
        return std::nullopt;
    // The path is stored as given, not in its normalised form, and the hook starts out enabled.
    return ProjectHook { newUuid(), event, relativeExecutablePath, true };
}

QJsonObject ProjectHook::toJson() const
{
    using K = ProjectHookKeys;
    return QJsonObject {
        { QLatin1String(K::id), uuidText(id) },
        { QLatin1String(K::event), rawValue(event) },
        { QLatin1String(K::relativeExecutablePath), relativeExecutablePath },
        { QLatin1String(K::enabled), enabled },
    };
}

std::optional<ProjectHook> ProjectHook::fromJson(const QJsonValue &value, QString *error)
{
    using K = ProjectHookKeys;
    StrictJsonObject in(value, QStringLiteral("hook"));
    ProjectHook hook;
    hook.id = in.uuid(QLatin1String(K::id));
    hook.event
        = in.enumeration<ProjectHookEvent>(QLatin1String(K::event), fromRawValue<ProjectHookEvent>);
    hook.relativeExecutablePath = in.text(QLatin1String(K::relativeExecutablePath));
    hook.enabled = in.boolean(QLatin1String(K::enabled));
    if (!in.finish(error))
        return std::nullopt;
    return hook;
}

} // namespace kestrove::model
