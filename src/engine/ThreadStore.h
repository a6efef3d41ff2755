#pragma once

#include "engine/EntriesChange.h"
#include "engine/ThreadExecutionKey.h"
#include "model/ChatThread.h"
#include "model/Workspace.h"

#include <QList>

#include <functional>
#include <optional>

namespace kestrove::engine {

// The workspace list as the helpers that change conversations see it: reading a thread,
// changing it in place and saving the list. The model implements it.
class ThreadStore
{
public:
    virtual const QList<model::Workspace> &workspaces() const = 0;
    virtual std::optional<model::Workspace> workspace(const ThreadExecutionKey &key) const = 0;
    virtual std::optional<model::ChatThread> thread(const ThreadExecutionKey &key) const = 0;
    // Changes a stored thread in place with one change announcement naming it; does not
    // save.
    virtual void updateThread(const ThreadExecutionKey &key,
        const std::function<void(model::ChatThread &)> &mutation,
        EntriesChange entries = EntriesChange::possibly)
        = 0;
    // Saves the whole workspace list off the main thread.
    virtual void saveWorkspaces() = 0;

protected:
    ~ThreadStore() = default;
};

} // namespace kestrove::engine
