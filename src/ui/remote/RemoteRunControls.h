#pragma once

#include "remote/wire/RemoteSnapshot.h"
#include "ui/composer/RoutingCandidateRow.h"
#include "ui/composer/RunMenuRow.h"
#include "ui/composer/UsageMeter.h"

#include "ui/remote/RemoteChangeGate.h"
#include <QObject>

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// What the run-with popover and the session usage popover show of the paired host, under
// the names of the local composer's run controls so that the same popovers show it: the
// host's routing, model and effort menus with its current choices checked, its latest
// routing reason, and its session provider's allowance with a manual reset. Everything is
// read from the host's last snapshot; every choice is one command to the host, and only
// the next snapshot shows its effect. Main thread only.
class RemoteRunControls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the remote composer")
    Q_PROPERTY(bool menusEnabled READ menusEnabled NOTIFY changed)
    Q_PROPERTY(QString routeSymbol READ routeSymbol NOTIFY changed)
    Q_PROPERTY(QString routingTitle READ routingTitle NOTIFY changed)
    Q_PROPERTY(
        QList<kestrove::ui::composer::RunMenuRow> routingRows READ routingRows NOTIFY changed)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::RunMenuRow> modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QString effortLabel READ effortLabel NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::RunMenuRow> effortRows READ effortRows NOTIFY changed)
    Q_PROPERTY(bool effortEnabled READ effortEnabled NOTIFY changed)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(bool previewHasProvider READ previewHasProvider NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewReason READ previewReason NOTIFY changed)
    Q_PROPERTY(
        QList<kestrove::ui::composer::RoutingCandidateRow> previewRows READ previewRows CONSTANT)
    Q_PROPERTY(QList<kestrove::ui::composer::RoutingCandidateRow> candidateRows READ candidateRows
            CONSTANT)
    Q_PROPERTY(QString usageLabel READ usageLabel NOTIFY changed)
    Q_PROPERTY(QString providerSymbol READ providerSymbol CONSTANT)
    Q_PROPERTY(QString usageTitle READ usageTitle NOTIFY changed)
    Q_PROPERTY(QString usageDetail READ usageDetail NOTIFY changed)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::UsageMeter> meters READ meters NOTIFY changed)
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed)
    Q_PROPERTY(bool stateLineIsLimit READ stateLineIsLimit NOTIFY changed)
    Q_PROPERTY(QString resetsText READ resetsText NOTIFY changed)
    Q_PROPERTY(bool showsResetRow READ showsResetRow NOTIFY changed)
    Q_PROPERTY(QString creditLine READ creditLine NOTIFY changed)
    Q_PROPERTY(QString resetTitle READ resetTitle CONSTANT)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed)
    Q_PROPERTY(bool confirmReset READ confirmReset WRITE setConfirmReset NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString noUsageText READ noUsageText CONSTANT)
    Q_PROPERTY(bool showsCandidates READ showsCandidates CONSTANT)
    Q_PROPERTY(QString resetHeading READ resetHeading CONSTANT)
    Q_PROPERTY(QString resetMessage READ resetMessage CONSTANT)
public:
    static inline const QString kNoUsage
        = QStringLiteral("The host has not reported subscription usage for this provider yet.");

    explicit RemoteRunControls(QObject *parent = nullptr);
    void setRemote(kestrove::remote::MacRemoteModel *remote);

    // The built-in routing options, one per routing mode, each available.
    static QList<kestrove::remote::RemoteRoutingOption> builtInRoutingOptions();
    // The host's own routing options when it sends any, else the built-in ones.
    QList<kestrove::remote::RemoteRoutingOption> routingOptions() const;
    // The symbol of a routing-mode id: the branch for the automatic modes and for an id
    // that is no mode, else the fixed provider's.
    static QString routeIcon(const QString &modeID);
    // A provider id's short label: the host's descriptor's, else the provider table's,
    // else the id with each word capitalised.
    QString providerLabel(const QString &providerID) const;
    // A percentage rounded half away from zero, in decimal digits; empty when not finite.
    static QString roundedPercent(double value);

    bool menusEnabled() const;
    QString routeSymbol() const;
    QString routingTitle() const;
    QList<composer::RunMenuRow> routingRows() const;
    QString modelLabel() const;
    QList<composer::RunMenuRow> modelRows() const;
    QString effortLabel() const;
    QList<composer::RunMenuRow> effortRows() const;
    bool effortEnabled() const;
    bool showsPreview() const;
    bool previewHasProvider() const;
    QString previewTitle() const;
    QString previewReason() const;
    QList<composer::RoutingCandidateRow> previewRows() const { return {}; }
    QList<composer::RoutingCandidateRow> candidateRows() const { return {}; }
    QString usageLabel() const;

    QString providerSymbol() const { return {}; }
    QString usageTitle() const;
    QString usageDetail() const;
    bool hasUsage() const { return usage().has_value(); }
    QList<composer::UsageMeter> meters() const;
    QString stateLine() const;
    bool stateLineIsLimit() const;
    QString resetsText() const;
    bool showsResetRow() const;
    QString creditLine() const;
    QString resetTitle() const { return QStringLiteral("Reset usage"); }
    bool resetEnabled() const;
    bool confirmReset() const { return m_confirmReset; }
    void setConfirmReset(bool confirm);
    QString subtitle() const
    {
        return QStringLiteral("Choose how this host conversation uses connected models.");
    }
    QString noUsageText() const { return kNoUsage; }
    bool showsCandidates() const { return false; }
    QString resetHeading() const { return {}; }
    QString resetMessage() const
    {
        return QStringLiteral("This consumes one earned reset credit on the host subscription.");
    }

    // The usage record of the host's session provider.
    std::optional<kestrove::remote::RemoteProviderUsage> usage() const;

    Q_INVOKABLE void chooseRouting(const QString &id);
    Q_INVOKABLE void chooseModel(const QString &id);
    Q_INVOKABLE void chooseEffort(const QString &id);
    Q_INVOKABLE void refreshUsage();
    // Each opening of the usage popover asks the host for fresh figures.
    Q_INVOKABLE void usageOpened() { refreshUsage(); }
    Q_INVOKABLE void confirmResetUsage();

Q_SIGNALS:
    void changed();

private:
    const kestrove::remote::RemoteSnapshot *snapshot() const;

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    bool m_confirmReset = false;
    RemoteChangeGate m_changeGate { this, &RemoteRunControls::changed };
};

} // namespace kestrove::ui::remote
