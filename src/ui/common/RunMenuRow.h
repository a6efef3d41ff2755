#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// One entry of a run-with menu (routing, model, effort): the id it picks, its title (with a
// check mark when current), its symbol and whether it may be picked (a host may offer a route
// it cannot take now).
struct RunMenuRow
{
    Q_GADGET
    QML_VALUE_TYPE(runMenuRow)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
    Q_PROPERTY(bool enabled MEMBER enabled FINAL)
public:
    QString id;
    QString title;
    QString symbol;
    bool enabled = true;

    bool operator==(const RunMenuRow &) const = default;
};

} // namespace kestrove::ui::common
