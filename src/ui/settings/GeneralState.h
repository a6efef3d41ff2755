#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// The General page: the routing and approval rows and the interface size stepper.
struct GeneralState
{
    Q_GADGET
    QML_VALUE_TYPE(generalState)
    Q_PROPERTY(QString routingLabel MEMBER routingLabel)
    Q_PROPERTY(QString routingDetail MEMBER routingDetail)
    Q_PROPERTY(QString approvalSymbol MEMBER approvalSymbol)
    Q_PROPERTY(QString approvalLabel MEMBER approvalLabel)
    Q_PROPERTY(bool approvalWarning MEMBER approvalWarning)
    Q_PROPERTY(QString approvalDetail MEMBER approvalDetail)
    Q_PROPERTY(QString percentText MEMBER percentText)
    Q_PROPERTY(bool canDecrease MEMBER canDecrease)
    Q_PROPERTY(bool canIncrease MEMBER canIncrease)
    Q_PROPERTY(bool canReset MEMBER canReset)
public:
    QString routingLabel;
    QString routingDetail;
    QString approvalSymbol;
    QString approvalLabel;
    bool approvalWarning = false;
    QString approvalDetail;
    QString percentText;
    bool canDecrease = false;
    bool canIncrease = false;
    bool canReset = false;

    bool operator==(const GeneralState &) const = default;
};

} // namespace kestrove::ui::settings
