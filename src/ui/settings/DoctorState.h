#pragma once

#include "ui/settings/DoctorRow.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// The doctor page: whether a run is going on, its summary and one row per check.
struct DoctorState
{
    Q_GADGET
    QML_VALUE_TYPE(doctorState)
    Q_PROPERTY(bool running MEMBER running FINAL)
    Q_PROPERTY(QString summary MEMBER summary FINAL)
    Q_PROPERTY(bool hasChecks MEMBER hasChecks FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::DoctorRow> rows MEMBER rows FINAL)
public:
    bool running = false;
    QString summary;
    bool hasChecks = false;
    QList<DoctorRow> rows;

    bool operator==(const DoctorState &) const = default;
};

} // namespace kestrove::ui::settings
