/*
 * Pairs every value of three enums with its text and hands the tables to the raw-value macros.
 * WorkspaceCheckpoint.cpp writes a kind into its JSON through rawValue().
 */
#include "model/TaskWorkspaceMode.h"

namespace kestrove::model {

namespace {
// The rows name the enumerators explicitly, so a new enumerator needs a row here as well.
const rawvalue_detail::RawValueRow<TaskWorkspaceMode> kModeRows[] = {
    { TaskWorkspaceMode::shared, "shared" },
    { TaskWorkspaceMode::isolated, "isolated" },
};
const rawvalue_detail::RawValueRow<WorkspaceCheckpointKind> kKindRows[] = {
    { WorkspaceCheckpointKind::automatic, "automatic" },
    { WorkspaceCheckpointKind::manual, "manual" },
    { WorkspaceCheckpointKind::recovery, "recovery" },
};
const rawvalue_detail::RawValueRow<ReviewDecision> kDecisionRows[] = {
    { ReviewDecision::pending, "pending" },
    { ReviewDecision::accepted, "accepted" },
    { ReviewDecision::rejected, "rejected" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(TaskWorkspaceMode, kModeRows)
KESTROVE_DEFINE_RAW_VALUES(WorkspaceCheckpointKind, kKindRows)
KESTROVE_DEFINE_RAW_VALUES(ReviewDecision, kDecisionRows)

} // namespace kestrove::model
