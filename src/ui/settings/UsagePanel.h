#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One meter of a provider's usage panel: its title, "N%", the bar's fill (0…1) and the
// theme member it is drawn in.
struct UsageMeterRow
{
    Q_GADGET
    QML_VALUE_TYPE(usageMeterRow)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString percentText MEMBER percentText FINAL)
    Q_PROPERTY(double fraction MEMBER fraction FINAL)
    Q_PROPERTY(QString color MEMBER color FINAL)
public:
    QString title;
    QString percentText;
    double fraction = 0.0;
    QString color;

    bool operator==(const UsageMeterRow &) const = default;
};

// A provider's usage panel: the plan, whether the allowance is reached, the meters (or a
// message and its colour when the runtime reported none) and the reset and credit lines.
struct UsagePanel
{
    Q_GADGET
    QML_VALUE_TYPE(usagePanel)
    Q_PROPERTY(QString plan MEMBER plan FINAL)
    Q_PROPERTY(bool limitReached MEMBER limitReached FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::UsageMeterRow> meters MEMBER meters FINAL)
    Q_PROPERTY(QString message MEMBER message FINAL)
    Q_PROPERTY(QString messageColor MEMBER messageColor FINAL)
    Q_PROPERTY(QString resets MEMBER resets FINAL)
    Q_PROPERTY(QString credits MEMBER credits FINAL)
public:
    QString plan;
    bool limitReached = false;
    QList<UsageMeterRow> meters;
    QString message;
    QString messageColor;
    QString resets;
    QString credits;

    bool operator==(const UsagePanel &) const = default;
};

} // namespace kestrove::ui::settings
