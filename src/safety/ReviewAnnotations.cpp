/*
 * Filters and extends a list of review notes that the caller owns. Adding changes the list in
 * memory first and then saves it whole, and both operations need a workspace and a thread.
 */
#include "safety/ReviewAnnotations.h"

#include "model/OrchestrationStore.h"

namespace kestrove::safety {

QList<model::ReviewAnnotation> ReviewAnnotations::selected(
    const QList<model::ReviewAnnotation> &all, const std::optional<QUuid> &workspaceID,
    const std::optional<QUuid> &threadID)
{
    QList<model::ReviewAnnotation> notes;
    if (!workspaceID || !threadID)
        return notes;
    // Filtering keeps the list's order, which is the order of addition because add() appends.
    for (const auto &note : all) {
        if (note.workspaceID == *workspaceID && note.threadID == *threadID)
            notes.append(note);
    }
    return notes;
}

std::optional<model::ReviewAnnotation> ReviewAnnotations::add(QList<model::ReviewAnnotation> &all,
    const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID,
    const QString &filePath, std::optional<qint64> line, const QString &body,
    model::ReviewDecision decision)
{
    // The body is trimmed only for this test; the untrimmed text is passed to create().
    if (!workspaceID || !threadID || body.trimmed().isEmpty())
        return std::nullopt;
    const auto note
        = model::ReviewAnnotation::create(*workspaceID, *threadID, filePath, line, body, decision);
    all.append(note);
    // A failed write keeps the note in memory; the next addition writes the whole list.
    model::OrchestrationStore::saveReviewAnnotations(all);
    return note;
}

} // namespace kestrove::safety
