#pragma once

#include "model/PermissionRequest.h"

namespace kestrove::ui::PlanStripText {

// The strip's header icon.
inline constexpr char16_t kHeaderIcon[] = u"checklist";
// "Plan · completed/total"; only the exact status "completed" counts.
QString header(const QList<model::PlanEntry> &entries);

struct Marker
{
    QString icon;
    QString color; // a theme member

    bool operator==(const Marker &) const = default;
};
// A step's marker: filled check in "acid" for "completed", dotted circle in "warning" for
// "in_progress", empty circle in "dim" for anything else (compared case-sensitively).
Marker marker(const QString &status);

} // namespace kestrove::ui::PlanStripText
