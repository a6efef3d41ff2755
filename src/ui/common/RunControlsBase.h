#pragma once

#include "ui/common/RoutingCandidateRow.h"
#include "ui/common/RunMenuRow.h"
#include "ui/common/UsageMeter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// What the run-with popover and the session usage popover show, whichever conversation they
// show it for: the routing, model and effort menus with the current choice checked, the
// routing preview, and the session provider's allowance with its manual reset. The local
// conversation's controls and a paired host's derive from it, and the popovers declare this
// type, so that both keep the one contract. The reset confirmation is the only state of its
// own. Main thread only.
class RunControlsBase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The local and the remote run controls derive from it.")
    // Run with.
    Q_PROPERTY(bool menusEnabled READ menusEnabled NOTIFY changed FINAL)
    Q_PROPERTY(QString routeSymbol READ routeSymbol NOTIFY changed FINAL)
    Q_PROPERTY(QString routingTitle READ routingTitle NOTIFY changed FINAL)
    Q_PROPERTY(
        QList<kestrove::ui::common::RunMenuRow> routingRows READ routingRows NOTIFY changed FINAL)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed FINAL)
    Q_PROPERTY(
        QList<kestrove::ui::common::RunMenuRow> modelRows READ modelRows NOTIFY changed FINAL)
    Q_PROPERTY(QString effortLabel READ effortLabel NOTIFY changed FINAL)
    Q_PROPERTY(
        QList<kestrove::ui::common::RunMenuRow> effortRows READ effortRows NOTIFY changed FINAL)
    Q_PROPERTY(bool effortEnabled READ effortEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed FINAL)
    Q_PROPERTY(bool previewHasProvider READ previewHasProvider NOTIFY changed FINAL)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString previewReason READ previewReason NOTIFY changed FINAL)
    Q_PROPERTY(QList<kestrove::ui::common::RoutingCandidateRow> previewRows READ previewRows NOTIFY
            changed FINAL)
    Q_PROPERTY(QList<kestrove::ui::common::RoutingCandidateRow> candidateRows READ candidateRows
            NOTIFY changed FINAL)
    Q_PROPERTY(QString usageLabel READ usageLabel NOTIFY changed FINAL)
    // Session usage.
    Q_PROPERTY(QString providerSymbol READ providerSymbol NOTIFY changed FINAL)
    Q_PROPERTY(QString usageTitle READ usageTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString usageDetail READ usageDetail NOTIFY changed FINAL)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY changed FINAL)
    Q_PROPERTY(QList<kestrove::ui::common::UsageMeter> meters READ meters NOTIFY changed FINAL)
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed FINAL)
    Q_PROPERTY(bool stateLineIsLimit READ stateLineIsLimit NOTIFY changed FINAL)
    Q_PROPERTY(QString resetsText READ resetsText NOTIFY changed FINAL)
    Q_PROPERTY(bool showsResetRow READ showsResetRow NOTIFY changed FINAL)
    Q_PROPERTY(QString creditLine READ creditLine NOTIFY changed FINAL)
    Q_PROPERTY(QString resetTitle READ resetTitle NOTIFY changed FINAL)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed FINAL)
    Q_PROPERTY(bool confirmReset READ confirmReset WRITE setConfirmReset NOTIFY changed FINAL)
    // The texts and parts that each source words or leaves out in its own way.
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT FINAL)
    Q_PROPERTY(QString noUsageText READ noUsageText CONSTANT FINAL)
    Q_PROPERTY(bool showsCandidates READ showsCandidates CONSTANT FINAL)
    Q_PROPERTY(QString resetHeading READ resetHeading CONSTANT FINAL)
    Q_PROPERTY(QString resetMessage READ resetMessage CONSTANT FINAL)
public:
    using QObject::QObject;

    virtual bool menusEnabled() const = 0;
    virtual QString routeSymbol() const = 0;
    virtual QString routingTitle() const = 0;
    virtual QList<RunMenuRow> routingRows() const = 0;
    virtual QString modelLabel() const = 0;
    virtual QList<RunMenuRow> modelRows() const = 0;
    virtual QString effortLabel() const = 0;
    virtual QList<RunMenuRow> effortRows() const = 0;
    virtual bool effortEnabled() const = 0;
    virtual bool showsPreview() const = 0;
    virtual bool previewHasProvider() const = 0;
    virtual QString previewTitle() const = 0;
    virtual QString previewReason() const = 0;
    // The first candidates (run-with) and all of them (usage).
    virtual QList<RoutingCandidateRow> previewRows() const = 0;
    virtual QList<RoutingCandidateRow> candidateRows() const = 0;
    virtual QString usageLabel() const = 0;

    virtual QString providerSymbol() const = 0;
    virtual QString usageTitle() const = 0;
    virtual QString usageDetail() const = 0;
    virtual bool hasUsage() const = 0;
    virtual QList<UsageMeter> meters() const = 0;
    virtual QString stateLine() const = 0;
    virtual bool stateLineIsLimit() const = 0;
    virtual QString resetsText() const = 0;
    virtual bool showsResetRow() const = 0;
    virtual QString creditLine() const = 0;
    virtual QString resetTitle() const = 0;
    virtual bool resetEnabled() const = 0;
    bool confirmReset() const { return m_confirmReset; }
    void setConfirmReset(bool confirm);

    virtual QString subtitle() const = 0;
    virtual QString noUsageText() const = 0;
    virtual bool showsCandidates() const = 0;
    virtual QString resetHeading() const = 0;
    virtual QString resetMessage() const = 0;

    Q_INVOKABLE virtual void chooseRouting(const QString &id) = 0;
    Q_INVOKABLE virtual void chooseModel(const QString &id) = 0;
    Q_INVOKABLE virtual void chooseEffort(const QString &id) = 0;
    Q_INVOKABLE virtual void refreshUsage() = 0;
    // The usage popover was opened.
    Q_INVOKABLE virtual void usageOpened() = 0;
    // The confirmation's "Reset usage": closes it and spends one credit.
    Q_INVOKABLE virtual void confirmResetUsage() = 0;

Q_SIGNALS:
    void changed();

private:
    bool m_confirmReset = false;
};

} // namespace kestrove::ui::common
