#pragma once

#include "model/ProviderRoutingMode.h"

#include <QString>

namespace kestrove::ui::common {

// The fixed texts of the run-with and usage popovers and the small rules that turn model
// values into them; the composer's menus use the same.
namespace RunText {

// The suffix of the menu entry that stands for the current choice.
inline const QString kCheckSuffix = QStringLiteral("  \u2713");

// `title`, with the check suffix when it is the current choice.
QString checked(const QString &title, bool current);

QString routingTitle(model::ProviderRoutingMode mode);
// "arrow.triangle.branch" for the automatic orders, else the fixed provider's symbol.
QString routingSymbol(model::ProviderRoutingMode mode);

// A percentage rounded half away from zero followed by "% used"; "—% used" for a value
// that is not a finite number within range.
QString percentUsed(double used);
// "1 reset credit available", else the count and " reset credits available".
QString resetCredits(qint64 count);

} // namespace RunText

} // namespace kestrove::ui::common
