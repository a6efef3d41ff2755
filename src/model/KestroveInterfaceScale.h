#pragma once

#include <QList>

namespace kestrove::model::KestroveInterfaceScale {

// The interface scale steps, lowest first.
QList<double> steps();
// The next larger / smaller step after snapping `scale` to the nearest step (a tie keeps
// the lower step); the largest / smallest step when there is none.
double increased(double scale);
double decreased(double scale);

} // namespace kestrove::model::KestroveInterfaceScale
