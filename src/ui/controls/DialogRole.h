#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::controls {

// A dialog button's role in its box, by a name the QML compiler can read: Qt 6.4 publishes
// DialogButtonBox's own roles to QML without their type, so every binding that names them
// is left to the interpreter. The values are the box's (QPlatformDialogHelper::ButtonRole),
// which Qt keeps stable.
namespace DialogRole {
Q_NAMESPACE
QML_ELEMENT

enum Role {
    Accept = 0,
    Reject = 1,
    Action = 3,
};
Q_ENUM_NS(Role)
} // namespace DialogRole

} // namespace kestrove::ui::controls
