/*
 * Converts provider descriptors and their capability flags to JSON and back, and gives the three
 * descriptor enumerations their stored texts. Each enumeration has one table that serves writing,
 * reading and listing alike. A descriptor nests its capabilities as an object of their own, and
 * passes the date form down to them.
 */
#include "model/ProviderDescriptor.h"

namespace kestrove::model {

namespace {
// Row order is the order allCases returns, so it must follow the declaration. A value without a
// row would be written as empty text, which no row reads back.
const rawvalue_detail::RawValueRow<ProviderCategory> kCategoryRows[] = {
    { ProviderCategory::subscription, "subscription" },
    { ProviderCategory::local, "local" },
    { ProviderCategory::cloud, "cloud" },
};
// The stored texts use underscores where the enumerators use capitals: thisMac is written as
// "this_mac", and the text "thisMac" reads back as no value.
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

// These expand to the definitions of rawValue, fromRawValue and allCases. They sit outside the
// unnamed namespace because the header declares them in kestrove::model.
KESTROVE_DEFINE_RAW_VALUES(ProviderCategory, kCategoryRows)
KESTROVE_DEFINE_RAW_VALUES(ProviderExecutionLocation, kLocationRows)
KESTROVE_DEFINE_RAW_VALUES(ProviderBillingMode, kBillingRows)

QJsonObject ProviderCapabilities::toJson(DateForm) const
{
    using K = ProviderCapabilitiesKeys;
    // The record holds no date, so the form parameter has no name and no effect.
    QJsonObject o;
    o.insert(QLatin1String(K::chat), chat);
    o.insert(QLatin1String(K::tools), tools);
    o.insert(QLatin1String(K::images), images);
    o.insert(QLatin1String(K::reasoningEffort), reasoningEffort);
    o.insert(QLatin1String(K::usageReporting), usageReporting);
    o.insert(QLatin1String(K::manualUsageReset), manualUsageReset);
    o.insert(QLatin1String(K::resumableSessions), resumableSessions);
    o.insert(QLatin1String(K::backgroundExecution), backgroundExecution);
    return o;
}

// Fills a local record field by field and hands it out only if the reader finishes without
// failure, so a caller never receives a partly read set of flags.
std::optional<ProviderCapabilities> ProviderCapabilities::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ProviderCapabilitiesKeys;
    JsonReader r(value, "ProviderCapabilities", form);
    ProviderCapabilities c;
    c.chat = r.boolean(K::chat);
    c.tools = r.boolean(K::tools);
    c.images = r.boolean(K::images);
    c.reasoningEffort = r.boolean(K::reasoningEffort);
    c.usageReporting = r.boolean(K::usageReporting);
    c.manualUsageReset = r.boolean(K::manualUsageReset);
    c.resumableSessions = r.boolean(K::resumableSessions);
    c.backgroundExecution = r.boolean(K::backgroundExecution);
    if (!r.finish(error))
        return std::nullopt;
    return c;
}

QJsonObject ProviderDescriptor::toJson(DateForm form) const
{
    using K = ProviderDescriptorKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::id), id);
    o.insert(QLatin1String(K::label), label);
    o.insert(QLatin1String(K::shortLabel), shortLabel);
    o.insert(QLatin1String(K::systemImage), systemImage);
    // Enumerations are stored by raw text, not by number, so reordering the enumerators leaves
    // stored records readable.
    o.insert(QLatin1String(K::category), rawValue(category));
    o.insert(QLatin1String(K::executionLocation), rawValue(executionLocation));
    o.insert(QLatin1String(K::billingMode), rawValue(billingMode));
    o.insert(QLatin1String(K::capabilities), capabilities.toJson(form));
    o.insert(QLatin1String(K::summary), summary);
    return o;
}

std::optional<ProviderDescriptor> ProviderDescriptor::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ProviderDescriptorKeys;
    JsonReader r(value, "ProviderDescriptor", form);
    ProviderDescriptor d;
    d.id = r.string(K::id);
    d.label = r.string(K::label);
    d.shortLabel = r.string(K::shortLabel);
    d.systemImage = r.string(K::systemImage);
    d.category = r.enumeration<ProviderCategory>(K::category);
    d.executionLocation = r.enumeration<ProviderExecutionLocation>(K::executionLocation);
    d.billingMode = r.enumeration<ProviderBillingMode>(K::billingMode);
    // The nested object is read through this same reader, so its outcome has to be settled before
    // finish is asked below.
    d.capabilities = r.record<ProviderCapabilities>(K::capabilities);
    d.summary = r.string(K::summary);
    if (!r.finish(error))
        return std::nullopt;
    return d;
}

} // namespace kestrove::model
