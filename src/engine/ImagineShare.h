#pragma once

#include "model/ImagineItem.h"
#include "model/ImagineKind.h"

#include <QString>

namespace kestrove::engine {

// Imagine's share of the model: its own agent client, kept apart from the threads.
class ImagineShare
{
public:
    virtual ~ImagineShare() = default;

    // Loads the Imagine library into the model's items.
    virtual void loadLibrary() { }
    virtual bool hasClient() const { return false; }
    // Stops Imagine's client and drops it.
    virtual void stopClient() { }
    // Cancels the running Imagine prompt and clears an Imagine-owned permission request.
    virtual void cancel() { }
    // Starts a generation of `kind` from the user's prompt.
    virtual void generate(const QString &prompt, model::ImagineKind kind)
    {
        Q_UNUSED(prompt)
        Q_UNUSED(kind)
    }
    // Moves the item's file to the trash and removes it from the library.
    virtual void deleteItem(const model::ImagineItem &item) { Q_UNUSED(item) }
    // Answers the pending Imagine permission request.
    virtual void respondToPermission(qint64 requestID, const QString &optionID)
    {
        Q_UNUSED(requestID)
        Q_UNUSED(optionID)
    }
};

} // namespace kestrove::engine
