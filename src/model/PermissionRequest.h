#pragma once

#include <QList>
#include <QString>

namespace kestrove::model {

// One answer an agent offers. `kind` is the Agent Client Protocol option kind:
// "allow_once", "allow_always", "reject_once" or "reject_always".
struct PermissionOption
{
    QString id;
    QString name;
    QString kind;

    bool operator==(const PermissionOption &) const = default;
};

// An agent's request for the user's permission; `id` identifies it within the client
// that raised it and is named again in the answer.
struct PermissionRequest
{
    qint64 id = 0;
    QString title;
    QString detail;
    QList<PermissionOption> options;

    bool operator==(const PermissionRequest &) const = default;
};

// One step of the agent's current plan.
struct PlanEntry
{
    QString id;
    QString content;
    QString status;
    QString priority;

    bool operator==(const PlanEntry &) const = default;
};

} // namespace kestrove::model
