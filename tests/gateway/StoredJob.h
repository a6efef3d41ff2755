#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <initializer_list>
#include <utility>

namespace kestrove::testing {

// A job as the gateway's jobs file keeps it: a queued Codex job with every field present,
// with `changes` put in place of what they name.
inline QJsonObject storedJob(
    std::initializer_list<std::pair<const char *, QJsonValue>> changes = {})
{
    QJsonObject job {
        { "id", "11111111-2222-3333-4444-555555555555" },
        { "siteKeyID", "0C1B2A39-4F5E-4D6C-8B7A-9F8E7D6C5B4A" },
        { "projectID", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE" },
        { "workspacePath", "/srv/shop" },
        { "workspaceName", "shop" },
        { "provider", "codex" },
        { "prompt", "Fix the tests" },
        { "permissionMode", "ask" },
        { "createdAt", "2026-01-02T03:04:05Z" },
        { "status", "queued" },
        { "output", "" },
        { "events", QJsonArray {} },
    };
    for (const auto &[key, value] : changes)
        job.insert(QLatin1String(key), value);
    return job;
}

} // namespace kestrove::testing
