#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// Where a task's agent works: in the project folder itself, or in its own Git worktree.
enum class TaskWorkspaceMode { shared, isolated };
KESTROVE_DECLARE_RAW_VALUES(TaskWorkspaceMode)

// Why a checkpoint was taken.
enum class WorkspaceCheckpointKind { automatic, manual, recovery };
KESTROVE_DECLARE_RAW_VALUES(WorkspaceCheckpointKind)

// The reviewer's verdict on a piece of changed code.
enum class ReviewDecision { pending, accepted, rejected };
KESTROVE_DECLARE_RAW_VALUES(ReviewDecision)

} // namespace kestrove::model
