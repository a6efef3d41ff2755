/*
 * Turns plan entries into the strip's header count, and one step's status into an icon and colour,
 * without keeping any state.
 */
#include "ui/transcript/PlanStripText.h"

namespace kestrove::ui::PlanStripText {

QString header(const QList<model::PlanEntry> &entries)
{
    const auto completed = std::count_if(entries.cbegin(), entries.cend(),
        [](const model::PlanEntry &entry) { return entry.status == QStringLiteral("completed"); });
    // One completed entry out of three gives "1/3"; an empty list gives "0/0".
    return QStringLiteral("Plan \u00B7 %1/%2").arg(completed).arg(entries.size());
}

Marker marker(const QString &status)
{
    if (status == QStringLiteral("completed"))
        return { QStringLiteral("checkmark.circle.fill"), QStringLiteral("acid") };
    if (status == QStringLiteral("in_progress"))
        return { QStringLiteral("circle.dotted"), QStringLiteral("warning") };
    return { QStringLiteral("circle"), QStringLiteral("dim") };
}

} // namespace kestrove::ui::PlanStripText
