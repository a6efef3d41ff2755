/*
 * Bundles the page's ready-made texts and flags into one value that QML reads by property; it
 * computes nothing, so whoever fills it must keep the fields consistent with each other.
 */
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
    Q_PROPERTY(QString routingLabel MEMBER routingLabel FINAL)
    Q_PROPERTY(QString routingDetail MEMBER routingDetail FINAL)
    Q_PROPERTY(QString approvalSymbol MEMBER approvalSymbol FINAL)
    Q_PROPERTY(QString approvalLabel MEMBER approvalLabel FINAL)
    Q_PROPERTY(bool approvalWarning MEMBER approvalWarning FINAL)
    Q_PROPERTY(QString approvalDetail MEMBER approvalDetail FINAL)
    Q_PROPERTY(QString percentText MEMBER percentText FINAL)
    Q_PROPERTY(bool canDecrease MEMBER canDecrease FINAL)
    Q_PROPERTY(bool canIncrease MEMBER canIncrease FINAL)
    Q_PROPERTY(bool canReset MEMBER canReset FINAL)
public:
    QString routingLabel;
    QString routingDetail;
    QString approvalSymbol;
    QString approvalLabel;
    bool approvalWarning = false;
    QString approvalDetail;
    QString percentText;
    // These three start false, so a default-made state offers neither a size step nor a reset.
    bool canDecrease = false;
    bool canIncrease = false;
    bool canReset = false;

    // Compares every field, and a newly added one joins in without further code.
    bool operator==(const GeneralState &) const = default;
};

} // namespace kestrove::ui::settings
