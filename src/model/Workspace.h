#pragma once

#include "model/ChatThread.h"

namespace kestrove::model {

// A project folder the user has opened, with the conversations held in it.
struct Workspace
{
    QUuid id;
    QString name;
    QString path;
    QList<ChatThread> threads;
    bool isPinned = false;

    // A workspace for `path`: fresh id, named after the last path component, with one
    // thread "New task".
    static Workspace create(const QString &path);

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<Workspace> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const Workspace &) const = default;
};

} // namespace kestrove::model
