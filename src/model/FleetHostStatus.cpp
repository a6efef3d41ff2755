/*
 * Pairs each host status with its raw text. FleetHost writes these texts into its JSON, so
 * changing one changes the stored form.
 */
#include "model/FleetHostStatus.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<FleetHostStatus> kFleetHostStatusRows[] = {
    { FleetHostStatus::online, "online" },
    { FleetHostStatus::busy, "busy" },
    { FleetHostStatus::offline, "offline" },
    { FleetHostStatus::needsAttention, "needsAttention" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(FleetHostStatus, kFleetHostStatusRows)

} // namespace kestrove::model
