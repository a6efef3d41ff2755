#pragma once

#include "model/JsonCoding.h"
#include "model/TaskWorkspaceMode.h"

namespace kestrove::model {

// One saved state of the project and of the conversation; never changes once made.
struct WorkspaceCheckpoint
{
    QUuid id;
    QString label;
    WorkspaceCheckpointKind kind = WorkspaceCheckpointKind::automatic;
    QDateTime createdAt;
    std::optional<QString> baseRevision;
    QString archivePath;
    qint64 conversationEntryCount = 0;
    std::optional<QString> sourceMessageID;
    qint64 changedFileCount = 0;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<WorkspaceCheckpoint> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const WorkspaceCheckpoint &) const = default;
};

} // namespace kestrove::model
