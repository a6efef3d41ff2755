/*
 * Creates workspaces from a folder path and carries them, with their threads, to and from JSON
 * under the WorkspaceKeys names.
 */
#include "model/Workspace.h"

#include "model/StoredKeys.h"
#include "model/Uuid.h"

#include <QFileInfo>

namespace kestrove::model {

Workspace Workspace::create(const QString &path)
{
    Workspace workspace;
    workspace.id = newUuid();
    workspace.path = path;
    // QFileInfo::fileName() is empty after a trailing slash, so "/home/demo/" is cut to
    // "/home/demo" and named "demo". A lone "/" is kept and serves as its own name. The stored
    // path keeps its slashes.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    workspace.name = trimmed == QLatin1String("/") ? trimmed : QFileInfo(trimmed).fileName();
    workspace.threads = { ChatThread::create(QStringLiteral("New task")) };
    return workspace;
}

QJsonObject Workspace::toJson(DateForm form) const
{
    using K = WorkspaceKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), uuidText(id));
    o.insert(QLatin1String(K::name), name);
    o.insert(QLatin1String(K::path), path);
    o.insert(QLatin1String(K::threads), toJsonArray(threads, form));
    o.insert(QLatin1String(K::isPinned), isPinned);
    return o;
}

std::optional<Workspace> Workspace::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    using K = WorkspaceKeys;
    JsonReader r(value, "Workspace", form);
    Workspace w;
    w.id = r.uuid(K::id);
    w.name = r.string(K::name);
    w.path = r.string(K::path);
    w.threads = r.list<ChatThread>(K::threads);
    // Unlike the other fields, this one is read with a fallback, false.
    w.isPinned = r.booleanOr(K::isPinned, false);
    if (!r.finish(error))
        return std::nullopt;
    return w;
}

} // namespace kestrove::model
