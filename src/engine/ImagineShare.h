#pragma once

#include <QString>

namespace kestrove::engine {

// Imagine's share of the model: its own agent client, kept apart from the threads.
class ImagineShare
{
public:
    virtual ~ImagineShare() = default;

    // Loads the Imagine library into the model's items.
    virtual void loadLibrary() {}
    virtual bool hasClient() const { return false; }
    // Stops Imagine's client and drops it.
    virtual void stopClient() {}
    // Cancels the running Imagine prompt and clears an Imagine-owned permission request.
    virtual void cancel() {}
    // Answers the pending Imagine permission request.
    virtual void respondToPermission(qint64 requestID, const QString &optionID)
    {
        Q_UNUSED(requestID) Q_UNUSED(optionID)
    }
};

} // namespace kestrove::engine
