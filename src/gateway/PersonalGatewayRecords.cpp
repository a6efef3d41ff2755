#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayJob.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<gateway::PersonalGatewayListenMode> kListenModes[] = {
    { gateway::PersonalGatewayListenMode::localhost, "localhost" },
    { gateway::PersonalGatewayListenMode::privateNetwork, "private_network" },
};
const rawvalue_detail::RawValueRow<gateway::PersonalGatewayJobStatus> kJobStatuses[] = {
    { gateway::PersonalGatewayJobStatus::queued, "queued" },
    { gateway::PersonalGatewayJobStatus::starting, "starting" },
    { gateway::PersonalGatewayJobStatus::working, "working" },
    { gateway::PersonalGatewayJobStatus::waitingForApproval, "waiting_for_approval" },
    { gateway::PersonalGatewayJobStatus::completed, "completed" },
    { gateway::PersonalGatewayJobStatus::failed, "failed" },
    { gateway::PersonalGatewayJobStatus::cancelled, "cancelled" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(gateway::PersonalGatewayListenMode, kListenModes)
KESTROVE_DEFINE_RAW_VALUES(gateway::PersonalGatewayJobStatus, kJobStatuses)

} // namespace kestrove::model

namespace kestrove::gateway {

using model::StrictJsonObject;

namespace {

template <typename E> auto parser()
{
    return [](const QString &text) { return model::fromRawValue<E>(text); };
}

// A whole JSON number in [low, high]; anything else fails the record.
std::optional<qint64> wholeNumber(
    StrictJsonObject &reader, const QString &key, double low, double high, QString *why)
{
    const double value = reader.number(key);
    if (!reader.ok())
        return std::nullopt;
    if (!std::isfinite(value) || std::floor(value) != value || value < low || value > high) {
        *why = QStringLiteral("%1: %2 is out of range").arg(key).arg(value);
        return std::nullopt;
    }
    return qint64(value);
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

void putOptional(QJsonObject &object, const QString &key, const std::optional<QDateTime> &value)
{
    if (value)
        object.insert(key, model::encodeIsoDate(*value));
}

} // namespace

bool isTerminal(PersonalGatewayJobStatus status)
{
    return status == PersonalGatewayJobStatus::completed
        || status == PersonalGatewayJobStatus::failed
        || status == PersonalGatewayJobStatus::cancelled;
}

// ---------------------------------------------------------------------------------------
// Configuration

QJsonValue PersonalGatewaySiteKey::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), model::uuidText(id));
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("secretHash"), secretHash);
    object.insert(
        QStringLiteral("allowedWorkspacePaths"), QJsonArray::fromStringList(allowedWorkspacePaths));
    QJsonArray providers;
    for (const model::AgentProvider provider : allowedProviders)
        providers.append(model::rawValue(provider));
    object.insert(QStringLiteral("allowedProviders"), providers);
    object.insert(QStringLiteral("maximumPermissionMode"), model::rawValue(maximumPermissionMode));
    object.insert(QStringLiteral("createdAt"), model::encodeIsoDate(createdAt));
    putOptional(object, QStringLiteral("lastUsedAt"), lastUsedAt);
    return object;
}

std::optional<PersonalGatewaySiteKey> PersonalGatewaySiteKey::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("site key"));
    PersonalGatewaySiteKey key;
    key.id = reader.uuid(QStringLiteral("id"));
    key.name = reader.text(QStringLiteral("name"));
    key.secretHash = reader.text(QStringLiteral("secretHash"));
    key.allowedWorkspacePaths = reader.textList(QStringLiteral("allowedWorkspacePaths"));
    const QStringList providers = reader.textList(QStringLiteral("allowedProviders"));
    key.maximumPermissionMode = reader.enumeration<model::GrokPermissionMode>(
        QStringLiteral("maximumPermissionMode"), parser<model::GrokPermissionMode>());
    key.createdAt = reader.date(QStringLiteral("createdAt"));
    key.lastUsedAt = reader.optionalDate(QStringLiteral("lastUsedAt"));
    if (!reader.finish(error))
        return std::nullopt;
    for (const QString &text : providers) {
        const auto provider = model::fromRawValue<model::AgentProvider>(text);
        if (!provider) {
            fail(error,
                QStringLiteral("site key: allowedProviders: unknown value \"%1\"").arg(text));
            return std::nullopt;
        }
        key.allowedProviders.append(*provider);
    }
    return key;
}

QJsonValue PersonalGatewayConfiguration::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("enabled"), enabled);
    object.insert(QStringLiteral("listenMode"), model::rawValue(listenMode));
    object.insert(QStringLiteral("port"), int(port));
    object.insert(QStringLiteral("siteKeys"), model::encodeRecordList(siteKeys));
    return object;
}

std::optional<PersonalGatewayConfiguration> PersonalGatewayConfiguration::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("configuration"));
    PersonalGatewayConfiguration configuration;
    configuration.enabled = reader.boolean(QStringLiteral("enabled"));
    configuration.listenMode = reader.enumeration<PersonalGatewayListenMode>(
        QStringLiteral("listenMode"), parser<PersonalGatewayListenMode>());
    configuration.siteKeys = reader.records<PersonalGatewaySiteKey>(QStringLiteral("siteKeys"));
    QString why;
    const auto port = wholeNumber(reader, QStringLiteral("port"), 0, 65535, &why);
    if (!reader.finish(error))
        return std::nullopt;
    if (!port) {
        fail(error, QStringLiteral("configuration: ") + why);
        return std::nullopt;
    }
    configuration.port = quint16(*port);
    return configuration;
}

// ---------------------------------------------------------------------------------------
// Jobs

QJsonValue PersonalGatewayJobEvent::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), model::uuidText(id));
    object.insert(QStringLiteral("timestamp"), model::encodeIsoDate(timestamp));
    object.insert(QStringLiteral("type"), type);
    object.insert(QStringLiteral("message"), message);
    return object;
}

std::optional<PersonalGatewayJobEvent> PersonalGatewayJobEvent::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("event"));
    PersonalGatewayJobEvent event;
    event.id = reader.uuid(QStringLiteral("id"));
    event.timestamp = reader.date(QStringLiteral("timestamp"));
    event.type = reader.text(QStringLiteral("type"));
    event.message = reader.text(QStringLiteral("message"));
    if (!reader.finish(error))
        return std::nullopt;
    return event;
}

QJsonValue PersonalGatewayApprovalOption::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("kind"), kind);
    return object;
}

std::optional<PersonalGatewayApprovalOption> PersonalGatewayApprovalOption::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("approval option"));
    PersonalGatewayApprovalOption option;
    option.id = reader.text(QStringLiteral("id"));
    option.name = reader.text(QStringLiteral("name"));
    option.kind = reader.text(QStringLiteral("kind"));
    if (!reader.finish(error))
        return std::nullopt;
    return option;
}

QJsonValue PersonalGatewayApproval::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("requestID"), requestID);
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("detail"), detail);
    object.insert(QStringLiteral("options"), model::encodeRecordList(options));
    return object;
}

std::optional<PersonalGatewayApproval> PersonalGatewayApproval::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("approval"));
    PersonalGatewayApproval approval;
    approval.title = reader.text(QStringLiteral("title"));
    approval.detail = reader.text(QStringLiteral("detail"));
    approval.options = reader.records<PersonalGatewayApprovalOption>(QStringLiteral("options"));
    QString why;
    // Doubles carry integers exactly up to 2^53, which covers every request id in use.
    const auto requestID = wholeNumber(
        reader, QStringLiteral("requestID"), -9007199254740992.0, 9007199254740992.0, &why);
    if (!reader.finish(error))
        return std::nullopt;
    if (!requestID) {
        fail(error, QStringLiteral("approval: ") + why);
        return std::nullopt;
    }
    approval.requestID = *requestID;
    return approval;
}

QJsonValue PersonalGatewayJob::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), model::uuidText(id));
    object.insert(QStringLiteral("siteKeyID"), model::uuidText(siteKeyID));
    object.insert(QStringLiteral("projectID"), model::uuidText(projectID));
    object.insert(QStringLiteral("workspacePath"), workspacePath);
    object.insert(QStringLiteral("workspaceName"), workspaceName);
    object.insert(QStringLiteral("provider"), model::rawValue(provider));
    object.insert(QStringLiteral("prompt"), prompt);
    putOptional(object, QStringLiteral("model"), model);
    putOptional(object, QStringLiteral("effort"), effort);
    object.insert(QStringLiteral("permissionMode"), model::rawValue(permissionMode));
    object.insert(QStringLiteral("createdAt"), model::encodeIsoDate(createdAt));
    putOptional(object, QStringLiteral("startedAt"), startedAt);
    putOptional(object, QStringLiteral("finishedAt"), finishedAt);
    object.insert(QStringLiteral("status"), model::rawValue(status));
    putOptional(object, QStringLiteral("sessionID"), sessionID);
    object.insert(QStringLiteral("output"), output);
    putOptional(object, QStringLiteral("error"), error);
    if (pendingApproval)
        object.insert(QStringLiteral("pendingApproval"), pendingApproval->toJson());
    object.insert(QStringLiteral("events"), model::encodeRecordList(events));
    return object;
}

std::optional<PersonalGatewayJob> PersonalGatewayJob::fromJson(
    const QJsonValue &value, QString *error)
{
    StrictJsonObject reader(value, QStringLiteral("job"));
    PersonalGatewayJob job;
    job.id = reader.uuid(QStringLiteral("id"));
    job.siteKeyID = reader.uuid(QStringLiteral("siteKeyID"));
    job.projectID = reader.uuid(QStringLiteral("projectID"));
    job.workspacePath = reader.text(QStringLiteral("workspacePath"));
    job.workspaceName = reader.text(QStringLiteral("workspaceName"));
    job.provider = reader.enumeration<model::AgentProvider>(
        QStringLiteral("provider"), parser<model::AgentProvider>());
    job.prompt = reader.text(QStringLiteral("prompt"));
    job.model = reader.optionalText(QStringLiteral("model"));
    job.effort = reader.optionalText(QStringLiteral("effort"));
    job.permissionMode = reader.enumeration<model::GrokPermissionMode>(
        QStringLiteral("permissionMode"), parser<model::GrokPermissionMode>());
    job.createdAt = reader.date(QStringLiteral("createdAt"));
    job.startedAt = reader.optionalDate(QStringLiteral("startedAt"));
    job.finishedAt = reader.optionalDate(QStringLiteral("finishedAt"));
    job.status = reader.enumeration<PersonalGatewayJobStatus>(
        QStringLiteral("status"), parser<PersonalGatewayJobStatus>());
    job.sessionID = reader.optionalText(QStringLiteral("sessionID"));
    job.output = reader.text(QStringLiteral("output"));
    job.error = reader.optionalText(QStringLiteral("error"));
    job.events = reader.records<PersonalGatewayJobEvent>(QStringLiteral("events"));
    if (!reader.finish(error))
        return std::nullopt;
    const QJsonValue approval = value.toObject().value(QStringLiteral("pendingApproval"));
    if (!approval.isUndefined() && !approval.isNull()) {
        QString why;
        job.pendingApproval = PersonalGatewayApproval::fromJson(approval, &why);
        if (!job.pendingApproval) {
            fail(error, QStringLiteral("job: pendingApproval: ") + why);
            return std::nullopt;
        }
    }
    return job;
}

} // namespace kestrove::gateway
