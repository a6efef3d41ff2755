/*
 * Ties each hook event to the text it is stored as and read back from, through one table.
 */
#include "model/ProjectHookEvent.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ProjectHookEvent> kProjectHookEventRows[] = {
    { ProjectHookEvent::beforeTask, "beforeTask" },
    { ProjectHookEvent::afterTask, "afterTask" },
    { ProjectHookEvent::taskFailed, "taskFailed" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ProjectHookEvent, kProjectHookEventRows)

} // namespace kestrove::model
