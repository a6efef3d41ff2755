#pragma once

namespace kestrove::engine {

// The interface scale step nearest to `value`: the steps are walked from the smallest up
// and a later step wins only when strictly closer, so a tie keeps the smaller step and a
// value that is not a number gives the smallest.
double snapInterfaceScale(double value);

} // namespace kestrove::engine
