#pragma once

#include "model/RecordKeys.h"

#include "model/AgentProvider.h"
#include "model/JsonCoding.h"

namespace kestrove::model {

// How a provider is paid for and grouped.
enum class ProviderCategory { subscription, local, cloud };
KESTROVE_DECLARE_RAW_VALUES(ProviderCategory)

// Where the agent's work runs.
enum class ProviderExecutionLocation { thisMac, localNetwork, cloud };
KESTROVE_DECLARE_RAW_VALUES(ProviderExecutionLocation)

// How use is charged.
enum class ProviderBillingMode { subscription, localCompute, externalPlan, meteredAPI };
KESTROVE_DECLARE_RAW_VALUES(ProviderBillingMode)

// The keys ProviderCapabilities is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROVIDER_CAPABILITIES_KEYS(X) \
    X(chat) X(tools) X(images) X(reasoningEffort) X(usageReporting) X(manualUsageReset) \
    X(resumableSessions) X(backgroundExecution)
// clang-format on
KESTROVE_RECORD_KEYS(ProviderCapabilities, KESTROVE_PROVIDER_CAPABILITIES_KEYS)

struct ProviderCapabilities
{
    bool chat = false;
    bool tools = false;
    bool images = false;
    bool reasoningEffort = false;
    bool usageReporting = false;
    bool manualUsageReset = false;
    bool resumableSessions = false;
    bool backgroundExecution = false;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ProviderCapabilities> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ProviderCapabilities &) const = default;
};

// The keys ProviderDescriptor is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROVIDER_DESCRIPTOR_KEYS(X) \
    X(id) X(label) X(shortLabel) X(systemImage) X(category) X(executionLocation) \
    X(billingMode) X(capabilities) X(summary)
// clang-format on
KESTROVE_RECORD_KEYS(ProviderDescriptor, KESTROVE_PROVIDER_DESCRIPTOR_KEYS)

// One row of the provider table.
struct ProviderDescriptor
{
    QString id;
    QString label;
    QString shortLabel;
    QString systemImage;
    ProviderCategory category = ProviderCategory::subscription;
    ProviderExecutionLocation executionLocation = ProviderExecutionLocation::thisMac;
    ProviderBillingMode billingMode = ProviderBillingMode::subscription;
    ProviderCapabilities capabilities;
    QString summary;

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ProviderDescriptor> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ProviderDescriptor &) const = default;
};

} // namespace kestrove::model
