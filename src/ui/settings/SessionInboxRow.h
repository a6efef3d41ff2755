#pragma once

#include "ui/settings/SettingsRules.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// One provider of the session inbox: its symbol and label, what the last scan found and the
// help that explains it.
struct SessionInboxRow
{
    Q_GADGET
    QML_VALUE_TYPE(sessionInboxRow)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString icon MEMBER icon FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(kestrove::ui::settings::ProviderStatusDescriptor status MEMBER status FINAL)
    Q_PROPERTY(QString help MEMBER help FINAL)
public:
    QString provider;
    QString icon;
    QString label;
    ProviderStatusDescriptor status;
    QString help;

    bool operator==(const SessionInboxRow &) const = default;
};

} // namespace kestrove::ui::settings
