#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// One provider of the routing preview: its raw name, short label, usage or reason, and whether
// it is ready (available and not exhausted).
struct RoutingCandidateRow
{
    Q_GADGET
    QML_VALUE_TYPE(routingCandidateRow)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString detail MEMBER detail FINAL)
    Q_PROPERTY(bool ready MEMBER ready FINAL)
    Q_PROPERTY(bool available MEMBER available FINAL)
    Q_PROPERTY(bool exhausted MEMBER exhausted FINAL)
public:
    QString provider;
    QString label;
    QString detail;
    bool ready = false;
    bool available = false;
    bool exhausted = false;

    bool operator==(const RoutingCandidateRow &) const = default;
};

} // namespace kestrove::ui::common
