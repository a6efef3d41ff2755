/*
 * Maps a number to one of the model's fixed interface scale steps, in one pass that keeps the
 * closest step so far.
 */
#include "engine/InterfaceScale.h"

#include "model/KestroveInterfaceScale.h"

#include <cmath>

namespace kestrove::engine {

double snapInterfaceScale(double value)
{
    const auto steps = model::KestroveInterfaceScale::steps();
    // The step list must not be empty, as constFirst has no fallback.
    double kept = steps.constFirst();
    double keptDistance = std::fabs(kept - value);
    for (const double step : steps) {
        const double distance = std::fabs(step - value);
        if (distance < keptDistance) {
            kept = step;
            keptDistance = distance;
        }
    }
    return kept;
}

} // namespace kestrove::engine
