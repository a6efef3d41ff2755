#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "model/RawValue.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::gateway {

enum class PersonalGatewayJobStatus {
    queued,
    starting,
    working,
    waitingForApproval,
    completed,
    failed,
    cancelled
};

// Completed, failed and cancelled jobs never change state again.
bool isTerminal(PersonalGatewayJobStatus status);

// The keys PersonalGatewayJobEvent is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_JOB_EVENT_KEYS(X) \
    X(id) X(timestamp) X(type) X(message)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewayJobEvent, KESTROVE_PERSONAL_GATEWAY_JOB_EVENT_KEYS)

// One entry of a job's log.
struct PersonalGatewayJobEvent
{
    QUuid id;
    QDateTime timestamp;
    QString type;
    QString message;

    bool operator==(const PersonalGatewayJobEvent &) const = default;

    QJsonValue toJson() const;
    static std::optional<PersonalGatewayJobEvent> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

// The keys PersonalGatewayApprovalOption is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_APPROVAL_OPTION_KEYS(X) \
    X(id) X(name) X(kind)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewayApprovalOption, KESTROVE_PERSONAL_GATEWAY_APPROVAL_OPTION_KEYS)

struct PersonalGatewayApprovalOption
{
    QString id;
    QString name;
    QString kind;

    bool operator==(const PersonalGatewayApprovalOption &) const = default;

    QJsonValue toJson() const;
    static std::optional<PersonalGatewayApprovalOption> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

// The keys PersonalGatewayApproval is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_APPROVAL_KEYS(X) \
    X(requestID) X(title) X(detail) X(options)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewayApproval, KESTROVE_PERSONAL_GATEWAY_APPROVAL_KEYS)

// An agent's permission request waiting for the API caller's decision.
struct PersonalGatewayApproval
{
    qint64 requestID = 0;
    QString title;
    QString detail;
    QList<PersonalGatewayApprovalOption> options;

    bool operator==(const PersonalGatewayApproval &) const = default;

    QJsonValue toJson() const;
    static std::optional<PersonalGatewayApproval> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

// The keys PersonalGatewayJob is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PERSONAL_GATEWAY_JOB_KEYS(X) \
    X(id) X(siteKeyID) X(projectID) X(workspacePath) X(workspaceName) X(provider) X(prompt) \
    X(model) X(effort) X(permissionMode) X(createdAt) X(startedAt) X(finishedAt) X(status) \
    X(sessionID) X(output) X(error) X(pendingApproval) X(events)
// clang-format on
KESTROVE_RECORD_KEYS(PersonalGatewayJob, KESTROVE_PERSONAL_GATEWAY_JOB_KEYS)

// One agent job submitted through the job API.
struct PersonalGatewayJob
{
    QUuid id;
    QUuid siteKeyID;
    QUuid projectID;
    QString workspacePath;
    QString workspaceName;
    model::AgentProvider provider = model::AgentProvider::grok;
    QString prompt;
    std::optional<QString> model;
    std::optional<QString> effort;
    model::GrokPermissionMode permissionMode = model::GrokPermissionMode::ask;
    QDateTime createdAt;
    std::optional<QDateTime> startedAt;
    std::optional<QDateTime> finishedAt;
    PersonalGatewayJobStatus status = PersonalGatewayJobStatus::queued;
    std::optional<QString> sessionID;
    QString output;
    std::optional<QString> error;
    std::optional<PersonalGatewayApproval> pendingApproval;
    QList<PersonalGatewayJobEvent> events;

    bool operator==(const PersonalGatewayJob &) const = default;

    QJsonValue toJson() const;
    static std::optional<PersonalGatewayJob> fromJson(
        const QJsonValue &value, QString *error = nullptr);
};

} // namespace kestrove::gateway

namespace kestrove::model {
KESTROVE_DECLARE_RAW_VALUES(gateway::PersonalGatewayJobStatus)
} // namespace kestrove::model
