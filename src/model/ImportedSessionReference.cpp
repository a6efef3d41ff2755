#include "model/ImportedSessionReference.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ExternalSessionActivity> kExternalSessionActivityRows[] = {
    { ExternalSessionActivity::active, "active" },
    { ExternalSessionActivity::idle, "idle" },
    { ExternalSessionActivity::recent, "recent" },
    { ExternalSessionActivity::unknown, "unknown" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ExternalSessionActivity, kExternalSessionActivityRows)

QJsonObject ImportedSessionReference::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("provider"), rawValue(provider));
    o.insert(QStringLiteral("sessionID"), sessionID);
    o.insert(QStringLiteral("sourceLabel"), sourceLabel);
    o.insert(QStringLiteral("activity"), rawValue(activity));
    o.insert(QStringLiteral("importedAt"), encodeDate(importedAt, form));
    o.insert(QStringLiteral("lastSeenAt"), encodeDate(lastSeenAt, form));
    return o;
}

std::optional<ImportedSessionReference> ImportedSessionReference::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    JsonReader r(value, "ImportedSessionReference", form);
    ImportedSessionReference ref;
    ref.provider = r.enumeration<AgentProvider>("provider");
    ref.sessionID = r.string("sessionID");
    ref.sourceLabel = r.string("sourceLabel");
    ref.activity = r.enumeration<ExternalSessionActivity>("activity");
    ref.importedAt = r.date("importedAt");
    ref.lastSeenAt = r.date("lastSeenAt");
    if (!r.finish(error))
        return std::nullopt;
    return ref;
}

} // namespace kestrove::model
