#pragma once

#include "model/ReviewAnnotation.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::safety {

// The review notes of every project live in one list, written whole to
// "review-annotations.json" at every addition. These are the list's two operations for
// the selected task; the caller owns the list (main thread).
class ReviewAnnotations
{
public:
    // The notes of one task, oldest first; none without a selected workspace and thread.
    static QList<model::ReviewAnnotation> selected(const QList<model::ReviewAnnotation> &all,
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID);

    // Appends a note (body trimmed) and writes the whole list. Without a selection, or with
    // a body that is blank, nothing changes and nothing is written: nullopt.
    static std::optional<model::ReviewAnnotation> add(QList<model::ReviewAnnotation> &all,
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID,
        const QString &filePath, std::optional<qint64> line, const QString &body,
        model::ReviewDecision decision);
};

} // namespace kestrove::safety
