#pragma once

#include "model/AgentProvider.h"
#include "model/PermissionRequest.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::PermissionSheetText {

// "<short label> needs permission", with "Agent" when no provider is active.
QString header(std::optional<model::AgentProvider> activeProvider);

// One allowing answer: a button titled with the option's name that answers its id.
struct AllowButton
{
    Q_GADGET
    QML_VALUE_TYPE(allowButton)
    Q_PROPERTY(QString optionID MEMBER optionID FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(bool prominent MEMBER prominent FINAL)
    Q_PROPERTY(bool isDefault MEMBER isDefault FINAL)
public:
    QString optionID;
    QString title;
    // Kind "allow_once": drawn prominent. The first of them is the default (Return).
    bool prominent = false;
    bool isDefault = false;

    bool operator==(const AllowButton &) const = default;
};
// The buttons for the options whose kind begins with "allow", in the request's order.
QList<AllowButton> allowButtons(const model::PermissionRequest &request);

// The option Reject answers with: the first of kind "reject_once" or "reject_always";
// none means Reject cancels the work that asked.
std::optional<QString> rejectOptionID(const model::PermissionRequest &request);

} // namespace kestrove::ui::PermissionSheetText
