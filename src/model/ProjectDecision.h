#pragma once

#include "model/RecordKeys.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::model {

// The keys ProjectDecision is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROJECT_DECISION_KEYS(X) \
    X(id) X(title) X(detail) X(createdAt)
// clang-format on
KESTROVE_RECORD_KEYS(ProjectDecision, KESTROVE_PROJECT_DECISION_KEYS)

// A decision recorded while working in a project.
struct ProjectDecision
{
    QUuid id;
    QString title;
    QString detail;
    QDateTime createdAt;

    // A new decision with a random id, recorded at `now`.
    static ProjectDecision create(
        const QString &title, const QString &detail, const QDateTime &now);

    QJsonObject toJson() const;
    static std::optional<ProjectDecision> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const ProjectDecision &) const = default;
};

} // namespace kestrove::model
