#pragma once

#include "model/RecordKeys.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestrove::model {

// The keys ProjectContextSource is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_PROJECT_CONTEXT_SOURCE_KEYS(X) \
    X(path) X(title) X(summary) X(modifiedAt)
// clang-format on
KESTROVE_RECORD_KEYS(ProjectContextSource, KESTROVE_PROJECT_CONTEXT_SOURCE_KEYS)

// A guidance file found in the project folder (AGENTS.md, CLAUDE.md, rules files ...).
// Its identity is its path.
struct ProjectContextSource
{
    QString path; // relative to the project folder
    QString title;
    QString summary;
    std::optional<QDateTime> modifiedAt;

    const QString &id() const { return path; }

    QJsonObject toJson() const;
    static std::optional<ProjectContextSource> fromJson(
        const QJsonValue &value, QString *error = nullptr);
    bool operator==(const ProjectContextSource &) const = default;
};

} // namespace kestrove::model
