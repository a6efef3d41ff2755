#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// One allowance window of the session usage: its title, "N% used", the bar's value (0 to 100)
// and whether the window is used up.
struct UsageMeter
{
    Q_GADGET
    QML_VALUE_TYPE(usageMeter)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(double value MEMBER value FINAL)
    Q_PROPERTY(bool full MEMBER full FINAL)
public:
    QString title;
    QString label;
    double value = 0.0;
    bool full = false;

    bool operator==(const UsageMeter &) const = default;
};

} // namespace kestrove::ui::common
