/*
 * Gives each trigger its stored text and the number of seconds from one run to the next due time.
 * A trigger without a timed follow-up yields no value rather than zero.
 */
#include "model/AutomationTrigger.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<AutomationTrigger> kAutomationTriggerRows[] = {
    { AutomationTrigger::manual, "manual" },
    { AutomationTrigger::hourly, "hourly" },
    { AutomationTrigger::daily, "daily" },
    { AutomationTrigger::weekly, "weekly" },
    { AutomationTrigger::projectChange, "projectChange" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(AutomationTrigger, kAutomationTriggerRows)

std::optional<qint64> intervalSeconds(AutomationTrigger trigger)
{
    switch (trigger) {
    case AutomationTrigger::manual:
        return std::nullopt;
    case AutomationTrigger::hourly:
        return 3600;
    case AutomationTrigger::daily:
        return 86400;
    case AutomationTrigger::weekly:
        return 604800;
    case AutomationTrigger::projectChange:
        // Five minutes between looks at the project, not between runs: looked at 12:00, it is due
        // again at 12:05.
        return 300;
    }
    // Reached only by a value outside the enumerators, which is treated like a manual trigger.
    return std::nullopt;
}

} // namespace kestrove::model
