/*
 * Moves an interface scale one step along a fixed table. increased() and decreased() both snap the
 * input with snappedIndex() and then scan for the neighbour, which works only while the table
 * stays sorted.
 */
#include "model/KestroveInterfaceScale.h"

#include <cmath>

namespace kestrove::model::KestroveInterfaceScale {

namespace {
constexpr double kSteps[] = { 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5 };
constexpr int kStepCount = int(sizeof(kSteps) / sizeof(kSteps[0]));

int snappedIndex(double scale)
{
    int best = 0;
    for (int i = 1; i < kStepCount; ++i) {
        if (std::abs(kSteps[i] - scale) < std::abs(kSteps[best] - scale))
            best = i;
    }
    return best;
}
} // namespace

QList<double> steps()
{
    return QList<double>(std::begin(kSteps), std::end(kSteps));
}

double increased(double scale)
{
    // An input of 1.26 snaps to 1.3 first, so the result is 1.4.
    const double snapped = kSteps[snappedIndex(scale)];
    for (double step : kSteps) {
        if (step > snapped)
            return step;
    }
    return kSteps[kStepCount - 1];
}

double decreased(double scale)
{
    const double snapped = kSteps[snappedIndex(scale)];
    for (int i = kStepCount - 1; i >= 0; --i) {
        if (kSteps[i] < snapped)
            return kSteps[i];
    }
    return kSteps[0];
}

} // namespace kestrove::model::KestroveInterfaceScale
