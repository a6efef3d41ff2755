#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One check of the connection doctor as its row draws it: the status symbol in a theme
// colour, the title and detail, and the remediation (empty once the check passed).
struct DoctorRow
{
    Q_GADGET
    QML_VALUE_TYPE(doctorRow)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
    Q_PROPERTY(QString color MEMBER color FINAL)
    Q_PROPERTY(QString remediation MEMBER remediation FINAL)
public:
    QString id;
    QString title;
    QString detail;
    QString symbol;
    QString color; // a theme member
    QString remediation;

    bool operator==(const DoctorRow &) const = default;
};

} // namespace kestrove::ui::settings
