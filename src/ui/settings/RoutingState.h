/*
 * Carries what the routing page draws as one plain value, which SettingsPresenter::routing() fills
 * from the model and QML reads through the gadget's properties.
 */
#pragma once

#include "ui/settings/SessionInboxRow.h"
#include "ui/settings/SettingsChoice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::settings {

// The routing page: the routing and approval choices, the metered-API switch and the session
// inbox with its rows and footer.
struct RoutingState
{
    // A gadget has no signals of its own, so QML learns of a change when the owner announces a new
    // RoutingState, not when a member is altered.
    Q_GADGET
    QML_VALUE_TYPE(routingState)
    Q_PROPERTY(
        QList<kestrove::ui::settings::SettingsChoice> routingChoices MEMBER routingChoices FINAL)
    Q_PROPERTY(
        QList<kestrove::ui::settings::SettingsChoice> approvalChoices MEMBER approvalChoices FINAL)
    Q_PROPERTY(bool canChange MEMBER canChange FINAL)
    Q_PROPERTY(bool noMeteredAPIs MEMBER noMeteredAPIs FINAL)
    Q_PROPERTY(bool importEnabled MEMBER importEnabled FINAL)
    Q_PROPERTY(bool scanning MEMBER scanning FINAL)
    Q_PROPERTY(bool showsInboxRows MEMBER showsInboxRows FINAL)
    Q_PROPERTY(QList<kestrove::ui::settings::SessionInboxRow> inboxRows MEMBER inboxRows FINAL)
    Q_PROPERTY(bool showsFooter MEMBER showsFooter FINAL)
    Q_PROPERTY(QString newText MEMBER newText FINAL)
    Q_PROPERTY(bool fullAccess MEMBER fullAccess FINAL)
public:
    QList<SettingsChoice> routingChoices;
    QList<SettingsChoice> approvalChoices;
    bool canChange = false;
    bool noMeteredAPIs = false;
    bool importEnabled = false;
    bool scanning = false;
    bool showsInboxRows = false;
    QList<SessionInboxRow> inboxRows;
    bool showsFooter = false;
    QString newText;
    bool fullAccess = false;

    // The lists are compared element by element, so this relies on SettingsChoice and
    // SessionInboxRow being comparable as well.
    bool operator==(const RoutingState &) const = default;
};

} // namespace kestrove::ui::settings
