#include "model/ProviderDescriptor.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ProviderCategory> kCategoryRows[] = {
    { ProviderCategory::subscription, "subscription" },
    { ProviderCategory::local, "local" },
    { ProviderCategory::cloud, "cloud" },
};
const rawvalue_detail::RawValueRow<ProviderExecutionLocation> kLocationRows[] = {
    { ProviderExecutionLocation::thisMac, "this_mac" },
    { ProviderExecutionLocation::localNetwork, "local_network" },
    { ProviderExecutionLocation::cloud, "cloud" },
};
const rawvalue_detail::RawValueRow<ProviderBillingMode> kBillingRows[] = {
    { ProviderBillingMode::subscription, "subscription" },
    { ProviderBillingMode::localCompute, "local_compute" },
    { ProviderBillingMode::externalPlan, "external_plan" },
    { ProviderBillingMode::meteredAPI, "metered_api" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ProviderCategory, kCategoryRows)
KESTROVE_DEFINE_RAW_VALUES(ProviderExecutionLocation, kLocationRows)
KESTROVE_DEFINE_RAW_VALUES(ProviderBillingMode, kBillingRows)

QJsonObject ProviderCapabilities::toJson(DateForm) const
{
    QJsonObject o;
    o.insert(QStringLiteral("chat"), chat);
    o.insert(QStringLiteral("tools"), tools);
    o.insert(QStringLiteral("images"), images);
    o.insert(QStringLiteral("reasoningEffort"), reasoningEffort);
    o.insert(QStringLiteral("usageReporting"), usageReporting);
    o.insert(QStringLiteral("manualUsageReset"), manualUsageReset);
    o.insert(QStringLiteral("resumableSessions"), resumableSessions);
    o.insert(QStringLiteral("backgroundExecution"), backgroundExecution);
    return o;
}

std::optional<ProviderCapabilities> ProviderCapabilities::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ProviderCapabilities", form);
    ProviderCapabilities c;
    c.chat = r.boolean("chat");
    c.tools = r.boolean("tools");
    c.images = r.boolean("images");
    c.reasoningEffort = r.boolean("reasoningEffort");
    c.usageReporting = r.boolean("usageReporting");
    c.manualUsageReset = r.boolean("manualUsageReset");
    c.resumableSessions = r.boolean("resumableSessions");
    c.backgroundExecution = r.boolean("backgroundExecution");
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

QJsonObject ProviderDescriptor::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("label"), label);
    o.insert(QStringLiteral("shortLabel"), shortLabel);
    o.insert(QStringLiteral("systemImage"), systemImage);
    o.insert(QStringLiteral("category"), rawValue(category));
    o.insert(QStringLiteral("executionLocation"), rawValue(executionLocation));
    o.insert(QStringLiteral("billingMode"), rawValue(billingMode));
    o.insert(QStringLiteral("capabilities"), capabilities.toJson(form));
    o.insert(QStringLiteral("summary"), summary);
    return o;
}

std::optional<ProviderDescriptor> ProviderDescriptor::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ProviderDescriptor", form);
    ProviderDescriptor d;
    d.id = r.string("id");
    d.label = r.string("label");
    d.shortLabel = r.string("shortLabel");
    d.systemImage = r.string("systemImage");
    d.category = r.enumeration<ProviderCategory>("category");
    d.executionLocation = r.enumeration<ProviderExecutionLocation>("executionLocation");
    d.billingMode = r.enumeration<ProviderBillingMode>("billingMode");
    d.capabilities = r.record<ProviderCapabilities>("capabilities");
    d.summary = r.string("summary");
    if (!r.finish(error))
        return std::nullopt;
    return d;
}

} // namespace kestrove::model
