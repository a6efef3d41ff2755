#pragma once

#include "model/PermissionRequest.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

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

// One step of the strip as the view draws it: the plan entry's text and its marker.
struct Step
{
    Q_GADGET
    QML_VALUE_TYPE(planStep)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString content MEMBER content FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString color MEMBER color FINAL)
public:
    QString id;
    QString content;
    QString icon;
    QString color; // a theme member

    bool operator==(const Step &) const = default;
};

} // namespace kestrove::ui::PlanStripText
