#include "model/Workspace.h"

#include "model/Uuid.h"

#include <QFileInfo>

namespace kestrove::model {

Workspace Workspace::create(const QString &path)
{
    Workspace workspace;
    workspace.id = newUuid();
    workspace.path = path;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    workspace.name = trimmed == QLatin1String("/") ? trimmed : QFileInfo(trimmed).fileName();
    workspace.threads = { ChatThread::create(QStringLiteral("New task")) };
    return workspace;
}

QJsonObject Workspace::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), uuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("path"), path);
    o.insert(QStringLiteral("threads"), toJsonArray(threads, form));
    o.insert(QStringLiteral("isPinned"), isPinned);
    return o;
}

std::optional<Workspace> Workspace::fromJson(const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "Workspace", form);
    Workspace w;
    w.id = r.uuid("id");
    w.name = r.string("name");
    w.path = r.string("path");
    w.threads = r.list<ChatThread>("threads");
    w.isPinned = r.booleanOr("isPinned", false);
    if (!r.finish(error))
        return std::nullopt;
    return w;
}

} // namespace kestrove::model
