/*
 * Gives QML a flat, mostly read-only view of how the session runs: routing, model and effort
 * menus, a routing preview, and usage with a manual reset. Data flows out through property getters
 * that share one change signal, and choices flow back through invokable methods that take string
 * values. The model is attached after construction and is not owned, so the getters also have to
 * cope with its absence. Wording that stays fixed for the object's lifetime is declared constant
 * instead of following the signal.
 */
#pragma once

#include "engine/AppModel.h"

#include "model/AgentProvider.h"
#include "model/ProviderUsage.h"
#include "ui/composer/RoutingCandidateRow.h"
#include "ui/composer/RunMenuRow.h"
#include "ui/composer/UsageMeter.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::composer {

// What the run-with popover and the session usage popover show: the routing, model and
// effort menus with the current choice checked, the routing preview, and the session
// provider's allowance with its manual reset. Read from the model on every change; the
// only state of its own is the reset confirmation. Main thread only.
class RunControls : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the composer")
    // Run with.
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
    Q_PROPERTY(bool previewHasProvider READ previewHasProvider NOTIFY changed)
    Q_PROPERTY(QString previewTitle READ previewTitle NOTIFY changed)
    Q_PROPERTY(QString previewReason READ previewReason NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::RoutingCandidateRow> previewRows READ previewRows
            NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::RoutingCandidateRow> candidateRows READ candidateRows
            NOTIFY changed)
    Q_PROPERTY(QString usageLabel READ usageLabel NOTIFY changed)
    // Session usage.
    Q_PROPERTY(QString providerSymbol READ providerSymbol NOTIFY changed)
    Q_PROPERTY(QString usageTitle READ usageTitle NOTIFY changed)
    Q_PROPERTY(QString usageDetail READ usageDetail NOTIFY changed)
    Q_PROPERTY(bool hasUsage READ hasUsage NOTIFY changed)
    Q_PROPERTY(QList<kestrove::ui::composer::UsageMeter> meters READ meters NOTIFY changed)
    Q_PROPERTY(QString stateLine READ stateLine NOTIFY changed)
    Q_PROPERTY(bool stateLineIsLimit READ stateLineIsLimit NOTIFY changed)
    Q_PROPERTY(QString resetsText READ resetsText NOTIFY changed)
    Q_PROPERTY(bool showsResetRow READ showsResetRow NOTIFY changed)
    Q_PROPERTY(QString creditLine READ creditLine NOTIFY changed)
    Q_PROPERTY(QString resetTitle READ resetTitle NOTIFY changed)
    Q_PROPERTY(bool resetEnabled READ resetEnabled NOTIFY changed)
    Q_PROPERTY(bool confirmReset READ confirmReset WRITE setConfirmReset NOTIFY changed)
    // The texts and parts that the popovers of another source (a host) word or leave out
    // differently.
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY changed)
    Q_PROPERTY(QString noUsageText READ noUsageText CONSTANT)
    Q_PROPERTY(bool showsCandidates READ showsCandidates CONSTANT)
    Q_PROPERTY(QString resetHeading READ resetHeading CONSTANT)
    Q_PROPERTY(QString resetMessage READ resetMessage CONSTANT)
public:
    // The adjacent literals join into one string, so the blank after "Refresh to" is what
    // separates the words. The same holds for the reset message below.
    static inline const QString kNoUsage = QStringLiteral(
        "Usage becomes available when the provider reports subscription limits. Refresh to "
        "check again.");

    explicit RunControls(QObject *parent = nullptr);
    // Separate from construction, so the object exists with a null model until this is called, and
    // QML may already read its properties then.
    void setModel(engine::AppModel *model);

    bool menusEnabled() const;
    QString routeSymbol() const;
    QString routingTitle() const;
    // The row lists are returned by value and have no signals per row, so QML gets a complete new
    // list whenever it reads one again. A view that must keep its delegates across changes would
    // need an item model instead.
    QList<RunMenuRow> routingRows() const;
    QString modelLabel() const;
    QList<RunMenuRow> modelRows() const;
    QString effortLabel() const;
    QList<RunMenuRow> effortRows() const;
    bool effortEnabled() const;
    bool previewHasProvider() const;
    QString previewTitle() const;
    QString previewReason() const;
    // The first four candidates (run-with) and all of them (usage).
    QList<RoutingCandidateRow> previewRows() const;
    QList<RoutingCandidateRow> candidateRows() const;
    QString usageLabel() const;

    QString providerSymbol() const;
    QString usageTitle() const;
    QString usageDetail() const;
    bool hasUsage() const;
    QList<UsageMeter> meters() const;
    QString stateLine() const;
    bool stateLineIsLimit() const;
    QString resetsText() const;
    bool showsResetRow() const;
    QString creditLine() const;
    QString resetTitle() const;
    bool resetEnabled() const;
    bool confirmReset() const { return m_confirmReset; }
    // Write accessor of the only writable property, which lets QML open or dismiss the
    // confirmation. The flag has no signal of its own: announcing it through changed() also makes
    // QML read the other notifying properties again.
    void setConfirmReset(bool confirm);

    // Backs a CONSTANT property, so QML does not look for later changes. A text that varies during
    // the object's life would need a NOTIFY signal in its declaration.
    QString subtitle() const
    {
        return QStringLiteral("Choose how this conversation uses your connected models.");
    }
    // Fixed to true here, yet its property notifies through changed(), whereas showsCandidates
    // below is declared constant.
    bool showsPreview() const { return true; }
    QString noUsageText() const { return kNoUsage; }
    bool showsCandidates() const { return true; }
    QString resetHeading() const { return QStringLiteral("Manual reset"); }
    QString resetMessage() const
    {
        return QStringLiteral(
            "This consumes one earned Codex reset credit and resets any currently "
            "eligible allowance windows.");
    }

    // The three choices arrive as strings because the menu rows hand QML text rather than C++ enum
    // values, so each has to be matched to a model value before it is applied.
    Q_INVOKABLE void chooseRouting(const QString &rawValue);
    Q_INVOKABLE void chooseModel(const QString &id);
    Q_INVOKABLE void chooseEffort(const QString &id);
    Q_INVOKABLE void refreshUsage();
    // The usage popover was opened; the local provider's usage is kept current anyway.
    Q_INVOKABLE void usageOpened() { }
    // The confirmation's "Reset usage": closes it and spends one credit.
    Q_INVOKABLE void confirmResetUsage();

Q_SIGNALS:
    // Shared by the notifying properties, so one emission makes QML run each bound getter again.
    // Getters should therefore stay cheap and must not emit it themselves, or a binding would
    // trigger its own evaluation.
    void changed();

private:
    // Returns a plain value rather than an optional, so there has to be an answer even while no
    // model is set.
    model::AgentProvider sessionProvider() const;
    // Empty means there is no usage to show, which is different from usage of zero. The result is
    // a copy, so a later change in the model does not alter it during use.
    std::optional<model::ProviderUsage> sessionUsage() const;
    // Taking the limit as an argument lets the short preview list and the full list share the same
    // row building.
    QList<RoutingCandidateRow> candidates(int limit) const;

    // Does not own the model. QPointer turns null when the model is destroyed, so test it before
    // each use.
    QPointer<engine::AppModel> m_model;
    bool m_confirmReset = false;
};

} // namespace kestrove::ui::composer
