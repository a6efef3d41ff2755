#pragma once

#include "remote/wire/RemoteSnapshot.h"
#include "ui/common/RunControlsBase.h"

#include "ui/remote/RemoteChangeGate.h"
#include <QObject>

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::remote {

// What the run-with popover and the session usage popover show of the paired host, through
// the run controls' shared contract so that the same popovers show it: the host's routing,
// model and effort menus with its current choices checked, its latest routing reason, and
// its session provider's allowance with a manual reset. Everything is read from the host's
// last snapshot; every choice is one command to the host, and only the next snapshot shows
// its effect. Main thread only.
class RemoteRunControls : public kestrove::ui::common::RunControlsBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the remote composer")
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

    bool menusEnabled() const override;
    QString routeSymbol() const override;
    QString routingTitle() const override;
    QList<common::RunMenuRow> routingRows() const override;
    QString modelLabel() const override;
    QList<common::RunMenuRow> modelRows() const override;
    QString effortLabel() const override;
    QList<common::RunMenuRow> effortRows() const override;
    bool effortEnabled() const override;
    bool showsPreview() const override;
    bool previewHasProvider() const override;
    QString previewTitle() const override;
    QString previewReason() const override;
    QList<common::RoutingCandidateRow> previewRows() const override { return {}; }
    QList<common::RoutingCandidateRow> candidateRows() const override { return {}; }
    QString usageLabel() const override;

    QString providerSymbol() const override { return {}; }
    QString usageTitle() const override;
    QString usageDetail() const override;
    bool hasUsage() const override { return usage().has_value(); }
    QList<common::UsageMeter> meters() const override;
    QString stateLine() const override;
    bool stateLineIsLimit() const override;
    QString resetsText() const override;
    bool showsResetRow() const override;
    QString creditLine() const override;
    QString resetTitle() const override { return QStringLiteral("Reset usage"); }
    bool resetEnabled() const override;
    QString subtitle() const override
    {
        return QStringLiteral("Choose how this host conversation uses connected models.");
    }
    QString noUsageText() const override { return kNoUsage; }
    bool showsCandidates() const override { return false; }
    QString resetHeading() const override { return {}; }
    QString resetMessage() const override
    {
        return QStringLiteral("This consumes one earned reset credit on the host subscription.");
    }

    // The usage record of the host's session provider.
    std::optional<kestrove::remote::RemoteProviderUsage> usage() const;

    void chooseRouting(const QString &id) override;
    void chooseModel(const QString &id) override;
    void chooseEffort(const QString &id) override;
    void refreshUsage() override;
    // Each opening of the usage popover asks the host for fresh figures.
    void usageOpened() override { refreshUsage(); }
    void confirmResetUsage() override;

private:
    const kestrove::remote::RemoteSnapshot *snapshot() const;

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    RemoteChangeGate m_changeGate { this, &RemoteRunControls::changed };
};

} // namespace kestrove::ui::remote
