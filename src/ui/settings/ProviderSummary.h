#pragma once

#include "ui/settings/SettingsRules.h"
#include "ui/settings/UsagePanel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One provider as the Providers page lists it and heads its detail panel: names, symbol,
// status pill, and its usage when the runtime reported any.
struct ProviderSummary
{
    Q_GADGET
    QML_VALUE_TYPE(providerSummary)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(kestrove::ui::settings::ProviderStatusDescriptor status MEMBER status FINAL)
    Q_PROPERTY(bool detected MEMBER detected FINAL)
    Q_PROPERTY(bool experimental MEMBER experimental FINAL)
    Q_PROPERTY(QString credentialsNote MEMBER credentialsNote FINAL)
    Q_PROPERTY(bool selected MEMBER selected FINAL)
    Q_PROPERTY(bool hasUsage MEMBER hasUsage FINAL)
    Q_PROPERTY(QString usageCompact MEMBER usageCompact FINAL)
    Q_PROPERTY(bool usageExhausted MEMBER usageExhausted FINAL)
    Q_PROPERTY(kestrove::ui::settings::UsagePanel usage MEMBER usage FINAL)
public:
    QString provider;
    QString title;
    QString subtitle;
    QString icon;
    ProviderStatusDescriptor status;
    bool detected = false;
    bool experimental = false;
    QString credentialsNote;
    bool selected = false;
    bool hasUsage = false;
    QString usageCompact;
    bool usageExhausted = false;
    UsagePanel usage;

    bool operator==(const ProviderSummary &) const = default;
};

// A titled group of the provider list ("SUBSCRIPTIONS", …).
struct ProviderGroup
{
    Q_GADGET
    QML_VALUE_TYPE(providerGroup)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::ProviderSummary> members MEMBER members FINAL)
public:
    QString title;
    QList<ProviderSummary> members;

    bool operator==(const ProviderGroup &) const = default;
};

// The selected provider's setup pane. `kind` says which fields count: "cli" (executable
// path, hints, actions), "local" (runtime kind, server address, connection state) or
// "tasklet" (the webhook's status); the others keep their defaults.
struct ProviderPane
{
    Q_GADGET
    QML_VALUE_TYPE(providerPane)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString kind MEMBER kind FINAL)
    // Tasklet.
    Q_PROPERTY(kestrove::ui::settings::ProviderStatusDescriptor status MEMBER status FINAL)
    // Local models.
    Q_PROPERTY(int kindIndex MEMBER kindIndex FINAL)
    Q_PROPERTY(bool showsServerURL MEMBER showsServerURL FINAL)
    Q_PROPERTY(QString serverURLPlaceholder MEMBER serverURLPlaceholder FINAL)
    Q_PROPERTY(QString statusLabel MEMBER statusLabel FINAL)
    Q_PROPERTY(QString statusColor MEMBER statusColor FINAL)
    Q_PROPERTY(bool showsDetail MEMBER showsDetail FINAL)
    Q_PROPERTY(QString detailText MEMBER detailText FINAL)
    Q_PROPERTY(QString detailColor MEMBER detailColor FINAL)
    // Command-line runtimes.
    Q_PROPERTY(QString placeholder MEMBER placeholder FINAL)
    Q_PROPERTY(QString path MEMBER path FINAL)
    Q_PROPERTY(QString hint MEMBER hint FINAL)
    Q_PROPERTY(QString hintColor MEMBER hintColor FINAL)
    Q_PROPERTY(QString glmHintColor MEMBER glmHintColor FINAL)
    Q_PROPERTY(QString primaryTitle MEMBER primaryTitle FINAL)
    Q_PROPERTY(bool hasPrimary MEMBER hasPrimary FINAL)
    // Local models and command-line runtimes: empty when nothing needs installing.
    Q_PROPERTY(QString installCommand MEMBER installCommand FINAL)
public:
    QString provider;
    QString kind;
    ProviderStatusDescriptor status;
    int kindIndex = -1;
    bool showsServerURL = false;
    QString serverURLPlaceholder;
    QString statusLabel;
    QString statusColor;
    bool showsDetail = false;
    QString detailText;
    QString detailColor;
    QString placeholder;
    QString path;
    QString hint;
    QString hintColor;
    QString glmHintColor;
    QString primaryTitle;
    bool hasPrimary = false;
    QString installCommand;

    bool operator==(const ProviderPane &) const = default;
};

} // namespace kestrove::ui::settings
