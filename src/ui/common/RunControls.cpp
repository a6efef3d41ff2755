/*
 * Turns the app model's routing, session and usage state into the texts, symbols and rows that the
 * popovers bind to. Nothing read from the model is cached: the getters compute on each call, and
 * the model's signals are funnelled into the single changed() that makes bindings read again. The
 * usage getters go through sessionUsage(), which looks up the entry of sessionProvider(), while
 * the preview getters read the prompt pipeline's routing preview. The actions hand a choice to the
 * model or its session controls. Without a model the getters yield fallbacks and no choice is
 * passed on.
 */
#include "ui/common/RunControls.h"

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "engine/SessionControls.h"
#include "model/ProviderRegistry.h"
#include "model/RelativeTimeText.h"
#include "ui/common/RunText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kestrove::ui::common {

namespace {

// The order here is the order of the routing menu. routingRows() offers just these modes, so a
// mode left out cannot be picked there, and while it is the current one no row carries the check.
const model::ProviderRoutingMode kRoutingModes[] = {
    model::ProviderRoutingMode::automatic,
    model::ProviderRoutingMode::localFirst,
    model::ProviderRoutingMode::grok,
    model::ProviderRoutingMode::codex,
    model::ProviderRoutingMode::kimi,
    model::ProviderRoutingMode::glm,
    model::ProviderRoutingMode::claude,
    model::ProviderRoutingMode::local,
    model::ProviderRoutingMode::tasklet,
};

QString shortLabel(model::AgentProvider provider)
{
    return model::ProviderRegistry::descriptor(provider).shortLabel;
}

} // namespace

RunControls::RunControls(QObject *parent)
    : RunControlsBase(parent)
{
}

void RunControls::setModel(engine::AppModel *model)
{
    // Connecting the same model a second time would emit changed() twice for each of its signals.
    if (m_model == model)
        return;
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        // The session controls are a sender of their own, so disconnecting the model alone would
        // leave their signal attached. Both calls must come before m_model is overwritten, while
        // the old objects can still be reached.
        disconnect(&m_model->sessionControls(), nullptr, this, nullptr);
    }
    m_model = model;
    if (m_model) {
        // The braced list is deduced as one member pointer type, so the signals in it must share
        // one signature; a signal with other parameters needs its own connect. A getter that
        // starts to read further model state needs that state's signal here, or its bindings go
        // stale.
        for (auto signal :
            { &engine::AppModel::routingModeChanged, &engine::AppModel::selectedThreadIDChanged,
                &engine::AppModel::gatesChanged, &engine::AppModel::providerUsageChanged,
                &engine::AppModel::usageResetInProgressChanged,
                &engine::AppModel::providerModelOptionsChanged,
                &engine::AppModel::activeProviderChanged, &engine::AppModel::connectionStateChanged,
                &engine::AppModel::installStatusChanged })
            connect(m_model, signal, this, &RunControls::changed);
        connect(&m_model->sessionControls(), &engine::SessionControls::controlsChanged, this,
            &RunControls::changed);
    }
    // Emitted for a null model too, so that views replace the previous model's values with the
    // fallbacks.
    Q_EMIT changed();
}

model::AgentProvider RunControls::sessionProvider() const
{
    // The fallback gives providerSymbol() and usageTitle() a provider to describe when there is no
    // model; sessionUsage() still reports nothing then.
    return m_model ? m_model->sessionControls().sessionConfigurationProvider()
                   : model::AgentProvider::grok;
}

std::optional<model::ProviderUsage> RunControls::sessionUsage() const
{
    if (!m_model)
        return std::nullopt;
    // A provider without an entry gives an empty optional, which the usage getters treat as
    // nothing reported, as opposed to an entry whose fields are empty.
    const auto &usage = m_model->providerUsage();
    const auto found = usage.constFind(sessionProvider());
    return found == usage.cend() ? std::nullopt : std::optional(*found);
}

// ---------------------------------------------------------------------------------------
// Run with

bool RunControls::menusEnabled() const
{
    return m_model && m_model->canChangePermissionMode();
}

QString RunControls::routeSymbol() const
{
    return RunText::routingSymbol(
        m_model ? m_model->routingMode() : model::ProviderRoutingMode::automatic);
}

QString RunControls::routingTitle() const
{
    return RunText::routingTitle(
        m_model ? m_model->routingMode() : model::ProviderRoutingMode::automatic);
}

QList<RunMenuRow> RunControls::routingRows() const
{
    QList<RunMenuRow> rows;
    for (auto mode : kRoutingModes) {
        // Without a model no row is checked, although routingTitle() and routeSymbol() then fall
        // back to the automatic mode.
        rows.append({ model::rawValue(mode),
            RunText::checked(
                RunText::routingTitle(mode), m_model && m_model->routingMode() == mode),
            RunText::routingSymbol(mode) });
    }
    return rows;
}

QString RunControls::modelLabel() const
{
    return m_model ? m_model->sessionControls().sessionModelLabel() : QString();
}

QList<RunMenuRow> RunControls::modelRows() const
{
    QList<RunMenuRow> rows;
    if (!m_model)
        return rows;
    const auto thread = m_model->selectedThread();
    // The thread keeps its model choice per provider, so the checked row can move when the session
    // provider changes. No thread, or a thread with no choice for this provider, checks the
    // default entry; an id missing from the options checks none.
    const QString current = thread
        ? thread->modelID(sessionProvider()).value_or(engine::SessionControls::kDefaultID)
        : engine::SessionControls::kDefaultID;
    for (const auto &option : m_model->sessionControls().sessionModelOptions()) {
        rows.append({ option.id, RunText::checked(option.label, option.id == current),
            option.isDefault ? QStringLiteral("checkmark.seal") : QStringLiteral("cpu") });
    }
    return rows;
}

QString RunControls::effortLabel() const
{
    return m_model ? m_model->sessionControls().sessionEffortLabel() : QString();
}

QList<RunMenuRow> RunControls::effortRows() const
{
    QList<RunMenuRow> rows;
    if (!m_model)
        return rows;
    const auto thread = m_model->selectedThread();
    const QString current = thread
        ? thread->effort(sessionProvider()).value_or(engine::SessionControls::kDefaultID)
        : engine::SessionControls::kDefaultID;
    for (const auto &option : m_model->sessionControls().sessionEffortOptions()) {
        rows.append({ option.id, RunText::checked(option.label, option.id == current),
            option.id == engine::SessionControls::kDefaultID
                ? QStringLiteral("wand.and.stars")
                : QStringLiteral("brain.head.profile") });
    }
    return rows;
}

bool RunControls::effortEnabled() const
{
    // A single option leaves nothing to choose. menusEnabled() has to be tested first: it is false
    // without a model, which keeps the dereference after it from being reached.
    return menusEnabled() && m_model->sessionControls().sessionEffortOptions().size() >= 2;
}

bool RunControls::previewHasProvider() const
{
    const auto *pipeline = m_model ? m_model->promptPipeline() : nullptr;
    return pipeline && pipeline->routingPreview().selectedProvider.has_value();
}

QString RunControls::previewTitle() const
{
    const auto *pipeline = m_model ? m_model->promptPipeline() : nullptr;
    const auto provider = pipeline ? pipeline->routingPreview().selectedProvider : std::nullopt;
    // The same text covers a missing model, a missing pipeline and a preview that selected no
    // provider; previewHasProvider() draws the line at the same point.
    return provider ? QStringLiteral("Auto will use ") + shortLabel(*provider)
                    : QStringLiteral("No provider is ready");
}

QString RunControls::previewReason() const
{
    const auto *pipeline = m_model ? m_model->promptPipeline() : nullptr;
    return pipeline ? pipeline->routingPreview().summary
                    : QStringLiteral("No provider is currently ready");
}

// Maps the preview's candidates to rows in the pipeline's order. A negative limit means all of
// them, and 0 gives an empty list.
QList<RoutingCandidateRow> RunControls::candidates(int limit) const
{
    QList<RoutingCandidateRow> rows;
    const auto *pipeline = m_model ? m_model->promptPipeline() : nullptr;
    if (!pipeline)
        return rows;
    for (const auto &candidate : pipeline->routingPreview().candidates) {
        // Tested before appending, so with a limit of 4 the loop stops on reaching the fifth
        // candidate and four rows remain.
        if (limit >= 0 && rows.size() >= limit)
            break;
        // The values follow the field order of RoutingCandidateRow. The detail prefers the usage
        // label and falls back to the reason; ready combines the two flags that are also passed on
        // singly.
        rows.append({ model::rawValue(candidate.provider), shortLabel(candidate.provider),
            candidate.usageLabel.value_or(candidate.reason),
            candidate.available && !candidate.exhausted, candidate.available,
            candidate.exhausted });
    }
    return rows;
}

QList<RoutingCandidateRow> RunControls::previewRows() const
{
    return candidates(4);
}

QList<RoutingCandidateRow> RunControls::candidateRows() const
{
    return candidates(-1);
}

QString RunControls::usageLabel() const
{
    const auto usage = sessionUsage();
    return usage ? usage->compactLabel() : QStringLiteral("View allowance and reset information");
}

// ---------------------------------------------------------------------------------------
// Session usage

QString RunControls::providerSymbol() const
{
    return model::ProviderRegistry::descriptor(sessionProvider()).systemImage;
}

QString RunControls::usageTitle() const
{
    return shortLabel(sessionProvider()) + QStringLiteral(" usage");
}

QString RunControls::usageDetail() const
{
    return modelLabel() + QStringLiteral(" \u00B7 ") + effortLabel() + QStringLiteral(" effort");
}

bool RunControls::hasUsage() const
{
    return sessionUsage().has_value();
}

QList<UsageMeter> RunControls::meters() const
{
    QList<UsageMeter> rows;
    const auto usage = sessionUsage();
    if (!usage)
        return rows;
    const auto meter = [&](const QString &title, double used) {
        // The text keeps the reported figure while the number beside it is held to 0 to 100: 137.6
        // gives "138% used", 100 and true. The last flag tests the unrounded value, so 99.6 reads
        // "100% used" but is not flagged. NaN would pass through the clamp, hence the separate
        // test that turns it into 0.
        rows.append({ title, RunText::percentUsed(used),
            std::isfinite(used) ? std::clamp(used, 0.0, 100.0) : 0.0, used >= 100 });
    };
    // Each percentage is optional and adds a row only when reported, so the list holds up to two
    // rows, the current window first.
    if (usage->primaryUsedPercent)
        meter(QStringLiteral("Current window"), *usage->primaryUsedPercent);
    if (usage->secondaryUsedPercent)
        meter(QStringLiteral("Long window"), *usage->secondaryUsedPercent);
    return rows;
}

QString RunControls::stateLine() const
{
    const auto usage = sessionUsage();
    // This line stands in for the meters: as soon as one percentage exists, meters() has a row and
    // the line stays empty.
    if (!usage || usage->primaryUsedPercent || usage->secondaryUsedPercent)
        return {};
    return usage->exhausted ? QStringLiteral("Allowance reached")
                            : QStringLiteral("This runtime has not reported a percentage yet.");
}

bool RunControls::stateLineIsLimit() const
{
    const auto usage = sessionUsage();
    // Reads the exhausted flag alone, so it can be true while stateLine() is empty because a meter
    // is shown.
    return usage && usage->exhausted;
}

QString RunControls::resetsText() const
{
    const auto usage = sessionUsage();
    if (!usage || !usage->resetsAt)
        return {};
    const QLocale locale;
    // Date and time are taken from the same converted value, so the day turns with the local
    // clock: 23:30 UTC at two hours ahead is shown as 01:30 on the next day.
    const QDateTime local = usage->resetsAt->toLocalTime();
    return QStringLiteral("Resets ") + locale.toString(local.date(), QLocale::ShortFormat)
        + QLatin1Char(' ') + model::shortTimeText(locale, local.time());
}

bool RunControls::showsResetRow() const
{
    const auto usage = sessionUsage();
    // A reported count of 0 still shows the row, with "0 reset credits available" and
    // resetEnabled() false; only an unreported count hides it.
    return usage && usage->manualResetCredits.has_value();
}

QString RunControls::creditLine() const
{
    const auto usage = sessionUsage();
    return usage && usage->manualResetCredits ? RunText::resetCredits(*usage->manualResetCredits)
                                              : QString();
}

QString RunControls::resetTitle() const
{
    return m_model && m_model->usageResetInProgress() ? QStringLiteral("Resetting\u2026")
                                                      : QStringLiteral("Reset usage");
}

bool RunControls::resetEnabled() const
{
    const auto usage = sessionUsage();
    // An unreported count is taken as 0. The progress test keeps a second reset from being
    // started, and a further credit from being spent, while one is running.
    return usage && usage->manualResetCredits.value_or(0) > 0 && m_model
        && !m_model->usageResetInProgress();
}

// ---------------------------------------------------------------------------------------
// Actions

void RunControls::chooseRouting(const QString &rawValue)
{
    // The string is the id that routingRows() put in the row. One that matches no mode gives an
    // empty result and leaves the routing as it is.
    const auto mode = model::fromRawValue<model::ProviderRoutingMode>(rawValue);
    if (mode && m_model)
        m_model->setRoutingMode(*mode);
}

void RunControls::chooseModel(const QString &id)
{
    if (m_model)
        m_model->sessionControls().setSessionModel(id);
}

void RunControls::chooseEffort(const QString &id)
{
    if (m_model)
        m_model->sessionControls().setSessionEffort(id);
}

void RunControls::refreshUsage()
{
    if (m_model)
        m_model->sessionControls().refreshSessionUsage();
}

void RunControls::confirmResetUsage()
{
    // Closes the confirmation before the reset is requested, and does so even without a model.
    setConfirmReset(false);
    if (m_model)
        m_model->sessionControls().resetSessionUsage();
}

} // namespace kestrove::ui::common
