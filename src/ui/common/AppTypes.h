#pragma once

#include "engine/AppModel.h"
#include "remote/MacRemoteModel.h"
#include "updates/UpdateController.h"

#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// The application model, the remote host's model and the update controller live in
// libraries without QML of their own, yet every area reads them. Named here, in the module
// every area imports, the QML tools know their members: a misspelt property is a lint error
// and the compiled bindings read them directly.
struct AppModelForeign
{
    Q_GADGET
    QML_FOREIGN(kestrove::engine::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("Made by the application at start-up.")
};

struct MacRemoteModelForeign
{
    Q_GADGET
    QML_FOREIGN(kestrove::remote::MacRemoteModel)
    QML_NAMED_ELEMENT(MacRemoteModel)
    QML_UNCREATABLE("Made by the application at start-up.")
};

struct UpdateControllerForeign
{
    Q_GADGET
    QML_FOREIGN(kestrove::updates::UpdateController)
    QML_NAMED_ELEMENT(UpdateController)
    QML_UNCREATABLE("Made by the application at start-up.")
};

} // namespace kestrove::ui::common
