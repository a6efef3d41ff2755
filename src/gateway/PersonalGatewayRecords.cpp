/*
 * Turns the gateway's configuration, site keys, jobs, events and approvals into JSON and back. A
 * toJson() builds an object under the key constants of its record, and the matching fromJson()
 * reads those keys through a StrictJsonObject, asking finish() once for the verdict. What the
 * reader does not settle, such as number ranges, provider names and the pending approval, is
 * decided after finish() and reported through fail(). A record comes back whole or not at all, so
 * a new field has to be added in both directions.
 */
#include "gateway/PersonalGatewayConfiguration.h"
#include "gateway/PersonalGatewayJob.h"

#include "model/StrictJson.h"
#include "model/Uuid.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace kestrove::model {

namespace {
// These texts are what the configuration stores for the listen mode, so changing one would leave
// files saved with the old text without a match.
const rawvalue_detail::RawValueRow<gateway::PersonalGatewayListenMode> kListenModes[] = {
    { gateway::PersonalGatewayListenMode::localhost, "localhost" },
    { gateway::PersonalGatewayListenMode::privateNetwork, "private_network" },
};
// The stored text is not always the enumerator's name: waitingForApproval is written as
// "waiting_for_approval". A new status needs a row here and a decision in isTerminal().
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

// Ties each table to its enum for model::rawValue() and model::fromRawValue(), which the records
// below use for writing and reading.
KESTROVE_DEFINE_RAW_VALUES(gateway::PersonalGatewayListenMode, kListenModes)
KESTROVE_DEFINE_RAW_VALUES(gateway::PersonalGatewayJobStatus, kJobStatuses)

} // namespace kestrove::model

namespace kestrove::gateway {

using model::StrictJsonObject;

namespace {

// Gives the reader's enumeration() its step from text to a value of E. The target type cannot be
// deduced from the text, so each caller names it.
template <typename E> auto parser()
{
    return [](const QString &text) { return model::fromRawValue<E>(text); };
}

// A whole JSON number in [low, high]; anything else fails the record.
std::optional<qint64> wholeNumber(
    StrictJsonObject &reader, const QString &key, double low, double high, QString *why)
{
    const double value = reader.number(key);
    // When the reader has failed, its own error tells the reason and *why stays empty, so callers
    // must look at finish() before they use *why.
    if (!reader.ok())
        return std::nullopt;
    // With limits 0 and 65535, 8080.5 fails because its floor is 8080, 65536 fails as too high,
    // and 0 and 65535 themselves pass. Fractions get the same "out of range" text as numbers
    // beyond the limits.
    if (!std::isfinite(value) || std::floor(value) != value || value < low || value > high) {
        *why = QStringLiteral("%1: %2 is out of range").arg(key).arg(value);
        return std::nullopt;
    }
    // The value is whole and within the limits here, so the cast loses nothing. The limits must
    // themselves fit a qint64, because converting a double beyond that range is undefined.
    return qint64(value);
}

// Accepts a null `error` from callers that do not want the reason. The result is always false; the
// callers here ignore it and return an empty optional themselves.
bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// An unset value leaves its key out instead of writing null, while a set but empty string is still
// written as "", so the two stay distinct in the JSON.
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

// The other four statuses, queued, starting, working and waitingForApproval, count as unfinished.
// A status added later also counts as unfinished until it is listed here.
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
    using K = PersonalGatewaySiteKeyKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::id), model::uuidText(id));
    object.insert(QLatin1String(K::name), name);
    object.insert(QLatin1String(K::secretHash), secretHash);
    object.insert(
        QLatin1String(K::allowedWorkspacePaths), QJsonArray::fromStringList(allowedWorkspacePaths));
    // Providers are stored by their text, not by enumerator number, so reordering the enum does
    // not change what a saved key allows.
    QJsonArray providers;
    for (const model::AgentProvider provider : allowedProviders)
        providers.append(model::rawValue(provider));
    object.insert(QLatin1String(K::allowedProviders), providers);
    object.insert(QLatin1String(K::maximumPermissionMode), model::rawValue(maximumPermissionMode));
    object.insert(QLatin1String(K::createdAt), model::encodeIsoDate(createdAt));
    // A key without a last use has no such entry at all.
    putOptional(object, QLatin1String(K::lastUsedAt), lastUsedAt);
    return object;
}

std::optional<PersonalGatewaySiteKey> PersonalGatewaySiteKey::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewaySiteKeyKeys;
    StrictJsonObject reader(value, QStringLiteral("site key"));
    PersonalGatewaySiteKey key;
    key.id = reader.uuid(QLatin1String(K::id));
    key.name = reader.text(QLatin1String(K::name));
    key.secretHash = reader.text(QLatin1String(K::secretHash));
    key.allowedWorkspacePaths = reader.textList(QLatin1String(K::allowedWorkspacePaths));
    // Held as plain text until finish() has accepted the record; the loop below then turns each
    // name into a provider.
    const QStringList providers = reader.textList(QLatin1String(K::allowedProviders));
    key.maximumPermissionMode = reader.enumeration<model::GrokPermissionMode>(
        QLatin1String(K::maximumPermissionMode), parser<model::GrokPermissionMode>());
    key.createdAt = reader.date(QLatin1String(K::createdAt));
    key.lastUsedAt = reader.optionalDate(QLatin1String(K::lastUsedAt));
    if (!reader.finish(error))
        return std::nullopt;
    // One unknown name refuses the whole key instead of being skipped, so a key never loads with a
    // shorter list than the one saved. Order and duplicates are kept, and an empty list passes
    // through this loop unchanged.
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
    using K = PersonalGatewayConfigurationKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::enabled), enabled);
    object.insert(QLatin1String(K::listenMode), model::rawValue(listenMode));
    object.insert(QLatin1String(K::port), int(port));
    object.insert(QLatin1String(K::siteKeys), model::encodeRecordList(siteKeys));
    return object;
}

std::optional<PersonalGatewayConfiguration> PersonalGatewayConfiguration::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewayConfigurationKeys;
    StrictJsonObject reader(value, QStringLiteral("configuration"));
    PersonalGatewayConfiguration configuration;
    configuration.enabled = reader.boolean(QLatin1String(K::enabled));
    configuration.listenMode = reader.enumeration<PersonalGatewayListenMode>(
        QLatin1String(K::listenMode), parser<PersonalGatewayListenMode>());
    configuration.siteKeys = reader.records<PersonalGatewaySiteKey>(QLatin1String(K::siteKeys));
    // Filled only when the number was read but is not a whole number within the limits.
    QString why;
    const auto port = wholeNumber(reader, QLatin1String(K::port), 0, 65535, &why);
    // Must come before the test of `port`: after a reader failure `port` is empty too, but `why`
    // holds nothing, and testing it first would replace the real reason with a bare
    // "configuration: ".
    if (!reader.finish(error))
        return std::nullopt;
    if (!port) {
        // For a key named "port" holding 70000 the message reads "configuration: port: 70000 is
        // out of range".
        fail(error, QStringLiteral("configuration: ") + why);
        return std::nullopt;
    }
    // The range check above makes this narrowing exact; without it 65536 would wrap to 0.
    configuration.port = quint16(*port);
    return configuration;
}

// ---------------------------------------------------------------------------------------
// Jobs

QJsonValue PersonalGatewayJobEvent::toJson() const
{
    using K = PersonalGatewayJobEventKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::id), model::uuidText(id));
    object.insert(QLatin1String(K::timestamp), model::encodeIsoDate(timestamp));
    object.insert(QLatin1String(K::type), type);
    object.insert(QLatin1String(K::message), message);
    return object;
}

std::optional<PersonalGatewayJobEvent> PersonalGatewayJobEvent::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewayJobEventKeys;
    StrictJsonObject reader(value, QStringLiteral("event"));
    PersonalGatewayJobEvent event;
    event.id = reader.uuid(QLatin1String(K::id));
    event.timestamp = reader.date(QLatin1String(K::timestamp));
    // The type is free text, not matched against a table as a job's status is, so an event with an
    // unfamiliar type still loads.
    event.type = reader.text(QLatin1String(K::type));
    event.message = reader.text(QLatin1String(K::message));
    if (!reader.finish(error))
        return std::nullopt;
    return event;
}

QJsonValue PersonalGatewayApprovalOption::toJson() const
{
    using K = PersonalGatewayApprovalOptionKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::id), id);
    object.insert(QLatin1String(K::name), name);
    object.insert(QLatin1String(K::kind), kind);
    return object;
}

std::optional<PersonalGatewayApprovalOption> PersonalGatewayApprovalOption::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewayApprovalOptionKeys;
    StrictJsonObject reader(value, QStringLiteral("approval option"));
    PersonalGatewayApprovalOption option;
    option.id = reader.text(QLatin1String(K::id));
    option.name = reader.text(QLatin1String(K::name));
    // Also free text: this code does not compare the kind with a list of known ones, so whoever
    // acts on it has to handle unfamiliar values.
    option.kind = reader.text(QLatin1String(K::kind));
    if (!reader.finish(error))
        return std::nullopt;
    return option;
}

QJsonValue PersonalGatewayApproval::toJson() const
{
    using K = PersonalGatewayApprovalKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::requestID), requestID);
    object.insert(QLatin1String(K::title), title);
    object.insert(QLatin1String(K::detail), detail);
    // The options are nested as whole records and come back through
    // PersonalGatewayApprovalOption::fromJson(), so a change to that record also changes the form
    // of a saved approval.
    object.insert(QLatin1String(K::options), model::encodeRecordList(options));
    return object;
}

std::optional<PersonalGatewayApproval> PersonalGatewayApproval::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewayApprovalKeys;
    StrictJsonObject reader(value, QStringLiteral("approval"));
    PersonalGatewayApproval approval;
    approval.title = reader.text(QLatin1String(K::title));
    approval.detail = reader.text(QLatin1String(K::detail));
    approval.options = reader.records<PersonalGatewayApprovalOption>(QLatin1String(K::options));
    QString why;
    // Doubles carry integers exactly up to 2^53, which covers every request id in use.
    const auto requestID = wholeNumber(
        reader, QLatin1String(K::requestID), -9007199254740992.0, 9007199254740992.0, &why);
    // Asked first for the same reason as with the port: only after the reader has succeeded does
    // an empty requestID mean that `why` is filled.
    if (!reader.finish(error))
        return std::nullopt;
    if (!requestID) {
        fail(error, QStringLiteral("approval: ") + why);
        return std::nullopt;
    }
    // Both limits, plus and minus 2^53, lie well inside a qint64, so the conversion in
    // wholeNumber() is exact.
    approval.requestID = *requestID;
    return approval;
}

QJsonValue PersonalGatewayJob::toJson() const
{
    using K = PersonalGatewayJobKeys;
    QJsonObject object;
    object.insert(QLatin1String(K::id), model::uuidText(id));
    object.insert(QLatin1String(K::siteKeyID), model::uuidText(siteKeyID));
    object.insert(QLatin1String(K::projectID), model::uuidText(projectID));
    object.insert(QLatin1String(K::workspacePath), workspacePath);
    object.insert(QLatin1String(K::workspaceName), workspaceName);
    object.insert(QLatin1String(K::provider), model::rawValue(provider));
    object.insert(QLatin1String(K::prompt), prompt);
    putOptional(object, QLatin1String(K::model), model);
    putOptional(object, QLatin1String(K::effort), effort);
    object.insert(QLatin1String(K::permissionMode), model::rawValue(permissionMode));
    object.insert(QLatin1String(K::createdAt), model::encodeIsoDate(createdAt));
    putOptional(object, QLatin1String(K::startedAt), startedAt);
    putOptional(object, QLatin1String(K::finishedAt), finishedAt);
    object.insert(QLatin1String(K::status), model::rawValue(status));
    putOptional(object, QLatin1String(K::sessionID), sessionID);
    object.insert(QLatin1String(K::output), output);
    putOptional(object, QLatin1String(K::error), error);
    // With no approval pending the key is left out, which fromJson() reads back as none.
    if (pendingApproval)
        object.insert(QLatin1String(K::pendingApproval), pendingApproval->toJson());
    object.insert(QLatin1String(K::events), model::encodeRecordList(events));
    return object;
}

std::optional<PersonalGatewayJob> PersonalGatewayJob::fromJson(
    const QJsonValue &value, QString *error)
{
    using K = PersonalGatewayJobKeys;
    StrictJsonObject reader(value, QStringLiteral("job"));
    PersonalGatewayJob job;
    job.id = reader.uuid(QLatin1String(K::id));
    // Only the form of the ids is dealt with here. Nothing looks up whether the site key or
    // project still exists, so a job can outlive either.
    job.siteKeyID = reader.uuid(QLatin1String(K::siteKeyID));
    job.projectID = reader.uuid(QLatin1String(K::projectID));
    job.workspacePath = reader.text(QLatin1String(K::workspacePath));
    job.workspaceName = reader.text(QLatin1String(K::workspaceName));
    job.provider = reader.enumeration<model::AgentProvider>(
        QLatin1String(K::provider), parser<model::AgentProvider>());
    job.prompt = reader.text(QLatin1String(K::prompt));
    job.model = reader.optionalText(QLatin1String(K::model));
    job.effort = reader.optionalText(QLatin1String(K::effort));
    job.permissionMode = reader.enumeration<model::GrokPermissionMode>(
        QLatin1String(K::permissionMode), parser<model::GrokPermissionMode>());
    job.createdAt = reader.date(QLatin1String(K::createdAt));
    job.startedAt = reader.optionalDate(QLatin1String(K::startedAt));
    job.finishedAt = reader.optionalDate(QLatin1String(K::finishedAt));
    // The status is not compared with the dates or the pending approval: a completed job without
    // finishedAt still loads, so users of the record must not take finishedAt for granted.
    job.status = reader.enumeration<PersonalGatewayJobStatus>(
        QLatin1String(K::status), parser<PersonalGatewayJobStatus>());
    job.sessionID = reader.optionalText(QLatin1String(K::sessionID));
    job.output = reader.text(QLatin1String(K::output));
    job.error = reader.optionalText(QLatin1String(K::error));
    job.events = reader.records<PersonalGatewayJobEvent>(QLatin1String(K::events));
    // Settles all fields read through the reader; the pending approval is the one part still open
    // after this.
    if (!reader.finish(error))
        return std::nullopt;
    // Taken straight from the JSON value, so that an absent key and an explicit null both mean no
    // approval. Anything else, even a plain string or number, goes to
    // PersonalGatewayApproval::fromJson() to be judged.
    const QJsonValue approval = value.toObject().value(QLatin1String(K::pendingApproval));
    if (!approval.isUndefined() && !approval.isNull()) {
        QString why;
        // A separate `why` lets the place be put in front of the inner reason: a request id of 0.5
        // gives a message starting "job: pendingApproval: approval: ". A bad approval refuses the
        // whole job; dropping it alone would leave a job waiting for an approval that nobody can
        // see.
        job.pendingApproval = PersonalGatewayApproval::fromJson(approval, &why);
        if (!job.pendingApproval) {
            fail(error, QStringLiteral("job: pendingApproval: ") + why);
            return std::nullopt;
        }
    }
    return job;
}

} // namespace kestrove::gateway
