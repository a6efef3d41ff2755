/*
 * Declares the run controls that read a local AppModel, filling in the contract of the base class.
 * setModel() supplies the source, and may be called again to swap or clear it. The answers that
 * need no model are given inline here, while the rest are computed from m_model, mostly through
 * the private helpers.
 */
#pragma once

#include "engine/AppModel.h"

#include "model/AgentProvider.h"
#include "model/ProviderUsage.h"
#include "ui/common/RunControlsBase.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// The local conversation's run controls: its routing, model and effort menus, the routing
// preview, and the session provider's allowance with its manual reset. Read from the model
// on every change. Main thread only.
class RunControls : public kestrove::ui::common::RunControlsBase
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
public:
    // Static and public, so it can be read without an instance; noUsageText() returns it for this
    // source.
    static inline const QString kNoUsage = QStringLiteral(
        "Usage becomes available when the provider reports subscription limits. Refresh to "
        "check again.");

    explicit RunControls(QObject *parent = nullptr);
    // Null is accepted and detaches the current model. The controls do not take ownership, so the
    // caller keeps the model alive for as long as it should be shown.
    void setModel(engine::AppModel *model);

    bool menusEnabled() const override;
    QString routeSymbol() const override;
    QString routingTitle() const override;
    QList<RunMenuRow> routingRows() const override;
    QString modelLabel() const override;
    QList<RunMenuRow> modelRows() const override;
    QString effortLabel() const override;
    QList<RunMenuRow> effortRows() const override;
    bool effortEnabled() const override;
    bool showsPreview() const override { return true; }
    bool previewHasProvider() const override;
    QString previewTitle() const override;
    QString previewReason() const override;
    // The first four candidates (run-with) and all of them (usage).
    QList<RoutingCandidateRow> previewRows() const override;
    QList<RoutingCandidateRow> candidateRows() const override;
    QString usageLabel() const override;

    QString providerSymbol() const override;
    QString usageTitle() const override;
    QString usageDetail() const override;
    bool hasUsage() const override;
    QList<UsageMeter> meters() const override;
    QString stateLine() const override;
    bool stateLineIsLimit() const override;
    QString resetsText() const override;
    bool showsResetRow() const override;
    QString creditLine() const override;
    QString resetTitle() const override;
    bool resetEnabled() const override;

    QString subtitle() const override
    {
        return QStringLiteral("Choose how this conversation uses your connected models.");
    }
    QString noUsageText() const override { return kNoUsage; }
    bool showsCandidates() const override { return true; }
    QString resetHeading() const override { return QStringLiteral("Manual reset"); }
    QString resetMessage() const override
    {
        return QStringLiteral(
            "This consumes one earned Codex reset credit and resets any currently "
            "eligible allowance windows.");
    }

    void chooseRouting(const QString &rawValue) override;
    void chooseModel(const QString &id) override;
    void chooseEffort(const QString &id) override;
    void refreshUsage() override;
    // The local provider's usage is kept current anyway.
    void usageOpened() override { }
    void confirmResetUsage() override;

private:
    // The provider whose usage, model and effort the session getters describe; it has a fallback,
    // so callers need not test for a model.
    model::AgentProvider sessionProvider() const;
    // A copy of the session provider's usage, empty when there is no model or no entry for that
    // provider.
    std::optional<model::ProviderUsage> sessionUsage() const;
    // Shared by previewRows() and candidateRows(), which differ only in the limit; negative means
    // no limit.
    QList<RoutingCandidateRow> candidates(int limit) const;

    // Becomes null by itself when the model is destroyed, so code that uses it must test it first,
    // directly or through a helper that does.
    QPointer<engine::AppModel> m_model;
};

} // namespace kestrove::ui::common
