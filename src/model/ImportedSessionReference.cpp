/*
 * Stores the link between a thread and an imported session as a JSON object and reads it back. The
 * table ties each activity to its text, and fromJson collects the fields through one JsonReader
 * whose outcome is checked once, after the last read.
 */
#include "model/ImportedSessionReference.h"

#include "model/StoredKeys.h"

namespace kestrove::model {

namespace {
// The text "unknown" is a stored value of its own, not a catch-all: a text outside this table
// fails the record.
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
    using K = ImportedSessionReferenceKeys;
    QJsonObject o;
    o.insert(QLatin1String(K::provider), rawValue(provider));
    o.insert(QLatin1String(K::sessionID), sessionID);
    o.insert(QLatin1String(K::sourceLabel), sourceLabel);
    o.insert(QLatin1String(K::activity), rawValue(activity));
    // Both dates take the same form, since the reader applies one form to the whole record.
    o.insert(QLatin1String(K::importedAt), encodeDate(importedAt, form));
    o.insert(QLatin1String(K::lastSeenAt), encodeDate(lastSeenAt, form));
    return o;
}

std::optional<ImportedSessionReference> ImportedSessionReference::fromJson(
    const QJsonValue &value, QString *error, DateForm form)
{
    using K = ImportedSessionReferenceKeys;
    JsonReader r(value, "ImportedSessionReference", form);
    ImportedSessionReference ref;
    ref.provider = r.enumeration<AgentProvider>(K::provider);
    ref.sessionID = r.string(K::sessionID);
    ref.sourceLabel = r.string(K::sourceLabel);
    ref.activity = r.enumeration<ExternalSessionActivity>(K::activity);
    ref.importedAt = r.date(K::importedAt);
    ref.lastSeenAt = r.date(K::lastSeenAt);
    if (!r.finish(error))
        return std::nullopt;
    return ref;
}

} // namespace kestrove::model
