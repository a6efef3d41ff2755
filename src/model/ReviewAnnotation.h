#pragma once

#include "model/RecordKeys.h"

#include "model/JsonCoding.h"
#include "model/TaskWorkspaceMode.h"

namespace kestrove::model {

// The keys ReviewAnnotation is stored under, in the order its writer puts them.
// clang-format off
#define KESTROVE_REVIEW_ANNOTATION_KEYS(X) \
    X(id) X(workspaceID) X(threadID) X(filePath) X(line) X(body) X(decision) X(createdAt)
// clang-format on
KESTROVE_RECORD_KEYS(ReviewAnnotation, KESTROVE_REVIEW_ANNOTATION_KEYS)

// A review note on one file of one task; never changes after it is written.
struct ReviewAnnotation
{
    QUuid id;
    QUuid workspaceID;
    QUuid threadID;
    QString filePath;
    std::optional<qint64> line;
    QString body;
    ReviewDecision decision = ReviewDecision::pending;
    QDateTime createdAt;

    // A new annotation: a fresh id, written now (the shared clock), the body trimmed.
    static ReviewAnnotation create(const QUuid &workspaceID, const QUuid &threadID,
        const QString &filePath, std::optional<qint64> line, const QString &body,
        ReviewDecision decision);

    QJsonObject toJson(DateForm form = DateForm::referenceSeconds) const;
    static std::optional<ReviewAnnotation> fromJson(const QJsonValue &value,
        QString *error = nullptr, DateForm form = DateForm::referenceSeconds);
    bool operator==(const ReviewAnnotation &) const = default;
};

} // namespace kestrove::model
