#pragma once

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

enum class RunRecordStatus {
    starting,
    running,
    waitingApproval,
    completed,
    failed,
    cancelled,
    interrupted
};
KESTROVE_DECLARE_RAW_VALUES(RunRecordStatus)

// Starting, running and waiting for approval.
bool isActive(RunRecordStatus status);
// Waiting for approval, failed and interrupted.
bool needsAttention(RunRecordStatus status);

// The record of one run of a prompt.
struct RunRecord
{
    QUuid id;
    QString prompt;
    std::optional<AgentProvider> provider;
    std::optional<QString> modelID;
    std::optional<QString> effort;
    RunRecordStatus status = RunRecordStatus::starting;
    std::optional<QString> statusMessage;
    std::optional<QString> routingReason;
    QDateTime startedAt;
    QDateTime updatedAt;
    std::optional<QDateTime> lastActivityAt;
    std::optional<QDateTime> completedAt;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<RunRecord> fromJson(const QJsonValue &value, QString *error = nullptr,
        DateForm form = DateForm::referenceSeconds);
    bool operator==(const RunRecord &) const = default;
};

// One run seen with its place, for lists that show runs of all workspaces. Not stored.
struct RunActivity
{
    QUuid workspaceID;
    QString workspaceName;
    QUuid threadID;
    QString threadTitle;
    RunRecord run;

    // The identity of an activity is its run's id.
    QUuid id() const { return run.id; }
    bool operator==(const RunActivity &) const = default;
};

} // namespace kestrove::model
