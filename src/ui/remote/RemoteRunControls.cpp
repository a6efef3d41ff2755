/*
 * Turns the host model's latest snapshot into the texts, menu rows and meters that the run
 * popovers show, and turns each choice made there into one message to the host. The getters keep
 * no copies: they go back to snapshot() or usage() on every call, so m_remote is the state they
 * share and a missing model or snapshot gives each its own fallback. setRemote() has to come first
 * for real values, and it ties the model's signals to changed(), which tells the popovers to read
 * again. The command methods alter no displayed value themselves.
 */
#include "ui/remote/RemoteRunControls.h"

#include "model/AgentProvider.h"
#include "model/ProviderRegistry.h"
#include "model/ProviderRoutingMode.h"
#include "model/RelativeTimeText.h"
#include "remote/MacRemoteModel.h"
#include "ui/common/RunText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrove::ui::remote {

using common::RunText::checked;
using kestrove::remote::MacRemoteModel;
using kestrove::remote::RemoteProviderUsage;
using kestrove::remote::RemoteRoutingOption;
using kestrove::remote::RemoteSnapshot;

namespace {

// Shared by modelLabel() and effortLabel(), so without a snapshot usageDetail() reads "Default ·
// Default effort".
const QString kDefault = QStringLiteral("Default");

// A usage percentage as the host reported it; one that is no finite number counts as not
// reported.
std::optional<double> finite(const std::optional<double> &value)
{
    // Without this test a NaN would pass through the clamp in meters() unchanged and leave the
    // meter's text as a bare "% used".
    if (value && std::isfinite(*value))
        return value;
    return std::nullopt;
}

QString resetInstant(const QDateTime &instant)
{
    const QLocale locale;
    // Date and time are both taken from the converted value, so an instant close to midnight UTC
    // is shown with the local day that belongs to the local time.
    const QDateTime local = instant.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + model::shortTimeText(locale, local.time());
}

} // namespace

RemoteRunControls::RemoteRunControls(QObject *parent)
    : RunControlsBase(parent)
{
}

void RemoteRunControls::setRemote(MacRemoteModel *remote)
{
    // Setting the same model again must stop here, or the connections below would be made twice.
    if (m_remote == remote)
        return;
    // Drops every connection from the old model to this object, the lambda's too because it was
    // connected with this object as its context. A model that has been destroyed already reads as
    // null through the QPointer and needs no disconnecting.
    if (m_remote)
        disconnect(m_remote, nullptr, this, nullptr);
    m_remote = remote;
    if (m_remote) {
        connect(m_remote, &MacRemoteModel::snapshotChanged, this,
            [this] { m_changeGate.emitIfChanged(); });
        // menusEnabled() asks the model itself whether it is connected, not the snapshot, so a
        // connection change is signalled directly and does not pass through the gate.
        connect(
            m_remote, &MacRemoteModel::connectionStateChanged, this, &RemoteRunControls::changed);
    }
    // Emitted for a null model too, because every getter may now give its fallback.
    Q_EMIT changed();
}

const RemoteSnapshot *RemoteRunControls::snapshot() const
{
    // Null both without a model and before the model has a snapshot, so callers test one pointer
    // for both. They use it within a single call and do not keep it, since a later snapshot may
    // replace what it points to.
    return m_remote && m_remote->snapshot() ? &*m_remote->snapshot() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Rules

QList<RemoteRoutingOption> RemoteRunControls::builtInRoutingOptions()
{
    // Built once, on the first call. The order here is the order of the menu rows, and a new
    // routing mode needs an entry here to be offered when the host sends no options.
    static const QList<std::pair<model::ProviderRoutingMode, const char *>> modes = {
        { model::ProviderRoutingMode::automatic,
            "Use installed subscriptions first, then a local runtime, and only hand off when an "
            "allowance is exhausted." },
        { model::ProviderRoutingMode::localFirst,
            "Prefer a detected local model, then hand off to installed subscriptions if the local "
            "runtime is unavailable." },
        { model::ProviderRoutingMode::grok, "Always use the signed-in SuperGrok subscription." },
        { model::ProviderRoutingMode::codex,
            "Always use the signed-in ChatGPT subscription through Codex." },
        { model::ProviderRoutingMode::kimi,
            "Always use the signed-in Kimi membership through Kimi Code." },
        { model::ProviderRoutingMode::glm,
            "Always use the GLM Coding Plan configured in OpenCode." },
        { model::ProviderRoutingMode::claude,
            "Always use the signed-in Claude subscription through Claude Code." },
        { model::ProviderRoutingMode::local,
            "Always use a model served by Ollama, LM Studio, or another local OpenAI-compatible "
            "runtime." },
        { model::ProviderRoutingMode::tasklet,
            "Hand this task to the configured Tasklet webhook as cloud background work." },
    };
    QList<RemoteRoutingOption> options;
    // The id is the mode's raw value, the same form that routeIcon() parses back into a mode and
    // that routingRows() compares with the snapshot's providerMode.
    for (const auto &[mode, detail] : modes)
        options.append({ model::rawValue(mode), common::RunText::routingTitle(mode),
            QString::fromUtf8(detail), true });
    return options;
}

QList<RemoteRoutingOption> RemoteRunControls::routingOptions() const
{
    const RemoteSnapshot *s = snapshot();
    // An absent list and an empty one are treated alike, so the routing menu always has rows,
    // unlike the model and effort menus, which stay empty without host options.
    if (s && s->routingOptions && !s->routingOptions->isEmpty())
        return *s->routingOptions;
    return builtInRoutingOptions();
}

QString RemoteRunControls::routeIcon(const QString &modeID)
{
    const auto mode = model::fromRawValue<model::ProviderRoutingMode>(modeID);
    if (!mode)
        return QStringLiteral("arrow.triangle.branch");
    return common::RunText::routingSymbol(*mode);
}

QString RemoteRunControls::providerLabel(const QString &providerID) const
{
    if (const RemoteSnapshot *s = snapshot(); s && s->providers) {
        for (const auto &descriptor : *s->providers) {
            if (descriptor.id == providerID)
                return descriptor.shortLabel;
        }
    }
    if (const auto provider = model::fromRawValue<model::AgentProvider>(providerID))
        return model::ProviderRegistry::descriptor(*provider).shortLabel;
    // Each word with its first character upper case and the rest lower case.
    QString label = providerID.toLower();
    // Any character that is neither letter nor digit is kept and starts a new word, and a leading
    // digit uses up the word's start: "LOCAL-llm_2b" becomes "Local-Llm_2b".
    bool wordStart = true;
    for (QChar &c : label) {
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            wordStart = true;
        }
    }
    return label;
}

QString RemoteRunControls::roundedPercent(double value)
{
    // usage() has already removed such values from its record; this covers other callers, as the
    // method is public and static.
    if (!std::isfinite(value))
        return {};
    const double rounded = std::round(value);
    // Written from the double itself: a value past the 64-bit range is still a number of
    // digits, and no cast may overflow.
    if (std::fabs(rounded) < 1e15)
        return QString::number(qint64(rounded));
    return QString::number(rounded, 'f', 0);
}

// The record is looked up by the session's provider, and the first match wins. It is returned as a
// copy whose percentages have been through finite(), so the getters below need only ask whether a
// percentage is present and the snapshot itself stays as the host sent it.
std::optional<RemoteProviderUsage> RemoteRunControls::usage() const
{
    const RemoteSnapshot *s = snapshot();
    if (!s || !s->sessionProvider)
        return std::nullopt;
    for (const auto &usage : s->providerUsages) {
        if (usage.provider == *s->sessionProvider) {
            RemoteProviderUsage record = usage;
            record.primaryUsedPercent = finite(record.primaryUsedPercent);
            record.secondaryUsedPercent = finite(record.secondaryUsedPercent);
            return record;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------
// Run with

bool RemoteRunControls::menusEnabled() const
{
    // Needs no snapshot, which is why effortEnabled() tests for one separately.
    return m_remote && m_remote->isConnected() && !m_remote->isHostWorking();
}

QString RemoteRunControls::routeSymbol() const
{
    const RemoteSnapshot *s = snapshot();
    // The fallback mode matches the "Auto" that routingTitle() gives without a snapshot.
    return routeIcon(s ? s->providerMode : QStringLiteral("automatic"));
}

QString RemoteRunControls::routingTitle() const
{
    const RemoteSnapshot *s = snapshot();
    return s ? s->providerModeLabel : QStringLiteral("Auto");
}

QList<common::RunMenuRow> RemoteRunControls::routingRows() const
{
    const RemoteSnapshot *s = snapshot();
    QList<common::RunMenuRow> rows;
    for (const auto &option : routingOptions()) {
        // The check mark compares ids, not labels, and without a snapshot no row is checked. An
        // option the host reports as unavailable still gets a row and passes that state on.
        rows.append({ option.id, checked(option.label, s && s->providerMode == option.id),
            routeIcon(option.id), option.available });
    }
    return rows;
}

QString RemoteRunControls::modelLabel() const
{
    const RemoteSnapshot *s = snapshot();
    return s && s->sessionModelLabel ? *s->sessionModelLabel : kDefault;
}

QList<common::RunMenuRow> RemoteRunControls::modelRows() const
{
    const RemoteSnapshot *s = snapshot();
    QList<common::RunMenuRow> rows;
    if (!s || !s->sessionModelOptions)
        return rows;
    for (const auto &option : *s->sessionModelOptions) {
        // The check mark follows the session's current model while the seal marks the default one,
        // so the two may sit on different rows.
        rows.append({ option.id, checked(option.label, s->sessionModelID == option.id),
            option.isDefault ? QStringLiteral("checkmark.seal") : QStringLiteral("cpu") });
    }
    return rows;
}

QString RemoteRunControls::effortLabel() const
{
    const RemoteSnapshot *s = snapshot();
    return s && s->sessionEffortLabel ? *s->sessionEffortLabel : kDefault;
}

QList<common::RunMenuRow> RemoteRunControls::effortRows() const
{
    const RemoteSnapshot *s = snapshot();
    QList<common::RunMenuRow> rows;
    if (!s || !s->sessionEffortOptions)
        return rows;
    for (const auto &option : *s->sessionEffortOptions) {
        rows.append({ option.id, checked(option.label, s->sessionEffort == option.id),
            option.id == u"default" ? QStringLiteral("wand.and.stars")
                                    : QStringLiteral("brain.head.profile") });
    }
    return rows;
}

bool RemoteRunControls::effortEnabled() const
{
    const RemoteSnapshot *s = snapshot();
    // With fewer than two options there is nothing to choose between, so the menu is disabled even
    // when the others are enabled.
    return menusEnabled() && s && s->sessionEffortOptions && s->sessionEffortOptions->size() >= 2;
}

bool RemoteRunControls::showsPreview() const
{
    const RemoteSnapshot *s = snapshot();
    return s && s->routingReason && !s->routingReason->isEmpty();
}

bool RemoteRunControls::previewHasProvider() const
{
    const RemoteSnapshot *s = snapshot();
    return s && s->activeProvider.has_value();
}

QString RemoteRunControls::previewTitle() const
{
    const RemoteSnapshot *s = snapshot();
    // This is the snapshot's activeProvider, whereas usage() looks up its sessionProvider, so the
    // preview and the usage figures can concern different providers.
    if (s && s->activeProvider)
        return QStringLiteral("Host selected ") + providerLabel(*s->activeProvider);
    return QStringLiteral("Waiting for a ready provider");
}

QString RemoteRunControls::previewReason() const
{
    const RemoteSnapshot *s = snapshot();
    return s ? s->routingReason.value_or(QString()) : QString();
}

QString RemoteRunControls::usageLabel() const
{
    const auto record = usage();
    if (!record)
        return QStringLiteral("View allowance and reset information");
    // The order of these tests is the priority: an exhausted record with 100 percent used reads
    // "Allowance reached", not the percentage. A record with only a secondary percentage shows its
    // reset time if it has one, else "Allowance available"; that percentage appears only in
    // meters().
    if (record->exhausted)
        return QStringLiteral("Allowance reached");
    if (record->primaryUsedPercent)
        return roundedPercent(*record->primaryUsedPercent)
            + QStringLiteral("% used in current window");
    if (record->resetsAt)
        return QStringLiteral("Resets ") + resetInstant(*record->resetsAt);
    return QStringLiteral("Allowance available");
}

// ---------------------------------------------------------------------------------------
// Session usage

QString RemoteRunControls::usageTitle() const
{
    const RemoteSnapshot *s = snapshot();
    return (s && s->sessionProviderLabel ? *s->sessionProviderLabel : QStringLiteral("Model"))
        + QStringLiteral(" usage");
}

QString RemoteRunControls::usageDetail() const
{
    return modelLabel() + QStringLiteral(" \u00B7 ") + effortLabel() + QStringLiteral(" effort");
}

QList<common::UsageMeter> RemoteRunControls::meters() const
{
    QList<common::UsageMeter> rows;
    const auto record = usage();
    if (!record)
        return rows;
    // The text keeps the reported figure while the bar is held to 0 to 100: 130 gives "130% used"
    // with a full bar. The limit flag tests the unrounded value, so 99.6 reads "100% used" without
    // being flagged.
    const auto meter = [&](const QString &title, double used) {
        rows.append({ title, roundedPercent(used) + QStringLiteral("% used"),
            std::clamp(used, 0.0, 100.0), used >= 100 });
    };
    if (record->primaryUsedPercent)
        meter(QStringLiteral("Current window"), *record->primaryUsedPercent);
    if (record->secondaryUsedPercent)
        meter(QStringLiteral("Long window"), *record->secondaryUsedPercent);
    return rows;
}

QString RemoteRunControls::stateLine() const
{
    const auto record = usage();
    // This line stands in for the meters: it is empty as soon as either percentage exists, which
    // is when meters() returns a row.
    if (!record || record->primaryUsedPercent || record->secondaryUsedPercent)
        return {};
    return record->exhausted ? QStringLiteral("Allowance reached")
                             : QStringLiteral("Usage percentage is not available yet.");
}

bool RemoteRunControls::stateLineIsLimit() const
{
    const auto record = usage();
    // Follows the exhausted flag alone, so it can be true while stateLine() is empty because
    // meters are shown.
    return record && record->exhausted;
}

QString RemoteRunControls::resetsText() const
{
    const auto record = usage();
    return record && record->resetsAt ? QStringLiteral("Resets ") + resetInstant(*record->resetsAt)
                                      : QString();
}

bool RemoteRunControls::showsResetRow() const
{
    const auto record = usage();
    // Tests that a count was reported, not that it is above zero: with 0 credits the row still
    // appears, reading "0 reset credits", and resetEnabled() keeps the action off.
    return record && record->manualResetCredits.has_value();
}

QString RemoteRunControls::creditLine() const
{
    const auto record = usage();
    if (!record || !record->manualResetCredits)
        return {};
    const qint64 count = *record->manualResetCredits;
    return count == 1 ? QStringLiteral("1 reset credit")
                      : QString::number(count) + QStringLiteral(" reset credits");
}

bool RemoteRunControls::resetEnabled() const
{
    const auto record = usage();
    // An absent count is taken as zero here, so both cases disable the reset.
    return record && record->manualResetCredits.value_or(0) > 0 && m_remote
        && !m_remote->isHostWorking();
}

// ---------------------------------------------------------------------------------------
// Commands

void RemoteRunControls::chooseRouting(const QString &id)
{
    if (!m_remote)
        return;
    // The envelope's type names the command and each choice fills just the one field that belongs
    // to it. The checked row does not move here; it follows the snapshot's providerMode.
    auto envelope = kestrove::remote::RemoteEnvelope::make(QStringLiteral("set_provider_mode"));
    envelope.providerMode = id;
    m_remote->send(envelope);
}

void RemoteRunControls::chooseModel(const QString &id)
{
    if (!m_remote)
        return;
    auto envelope = kestrove::remote::RemoteEnvelope::make(QStringLiteral("set_session_model"));
    envelope.modelID = id;
    m_remote->send(envelope);
}

void RemoteRunControls::chooseEffort(const QString &id)
{
    if (!m_remote)
        return;
    auto envelope = kestrove::remote::RemoteEnvelope::make(QStringLiteral("set_session_effort"));
    envelope.effort = id;
    m_remote->send(envelope);
}

void RemoteRunControls::refreshUsage()
{
    // Carries no payload. New figures become visible when a later snapshot brings them, so nothing
    // is returned or awaited here.
    if (m_remote)
        m_remote->send(kestrove::remote::RemoteEnvelope::make(QStringLiteral("usage_refresh")));
}

void RemoteRunControls::confirmResetUsage()
{
    // Done before the model is tested, so the confirmation state is cleared even when there is no
    // host to send to.
    setConfirmReset(false);
    if (m_remote)
        m_remote->send(kestrove::remote::RemoteEnvelope::make(QStringLiteral("usage_reset")));
}

} // namespace kestrove::ui::remote
