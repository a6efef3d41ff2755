#pragma once

#include "remote/MacRemoteModel.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

namespace kestrove::testing {

// Turns the event loop until the model's saved-pairing reads and writes are done, then
// takes the results they posted back.
inline void waitForStorage(remote::MacRemoteModel &model)
{
    waitUntil([&model] { return !model.storagePending(); }, 30000);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace kestrove::testing
