/*
 * Pairs each platform with its raw text, as FleetHost's JSON uses it; linux_ is written without
 * its underscore.
 */
#include "model/FleetPlatform.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<FleetPlatform> kFleetPlatformRows[] = {
    { FleetPlatform::macOS, "macOS" },
    { FleetPlatform::windows, "windows" },
    { FleetPlatform::linux_, "linux" },
    { FleetPlatform::android, "android" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(FleetPlatform, kFleetPlatformRows)

} // namespace kestrove::model
