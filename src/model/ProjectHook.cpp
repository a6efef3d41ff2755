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

bool ProjectHook::isPathInsideProject(const QString &relativeExecutablePath)
{
    if (relativeExecutablePath.isEmpty() || relativeExecutablePath.startsWith(QLatin1Char('/')))
        return false;
    // The hook runs as <project>/<path>; a path that climbs above the project folder once
    // normalised would run something outside it.
    const QString normalised = QDir::cleanPath(relativeExecutablePath);
    return normalised != QLatin1String("..") && !normalised.startsWith(QLatin1String("../"));
}

std::optional<ProjectHook> ProjectHook::create(
    ProjectHookEvent event, const QString &relativeExecutablePath)
{
    if (!isPathInsideProject(relativeExecutablePath))
        return std::nullopt;
    return ProjectHook { newUuid(), event, relativeExecutablePath, true };
}

QJsonObject ProjectHook::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), uuidText(id) },
        { QStringLiteral("event"), rawValue(event) },
        { QStringLiteral("relativeExecutablePath"), relativeExecutablePath },
        { QStringLiteral("enabled"), enabled },
    };
}

std::optional<ProjectHook> ProjectHook::fromJson(const QJsonValue &value, QString *error)
{
    StrictJsonObject in(value, QStringLiteral("hook"));
    ProjectHook hook;
    hook.id = in.uuid(QStringLiteral("id"));
    hook.event
        = in.enumeration<ProjectHookEvent>(QStringLiteral("event"), fromRawValue<ProjectHookEvent>);
    hook.relativeExecutablePath = in.text(QStringLiteral("relativeExecutablePath"));
    hook.enabled = in.boolean(QStringLiteral("enabled"));
    if (!in.finish(error))
        return std::nullopt;
    return hook;
}

} // namespace kestrove::model
