#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// Names one thread's execution runtime: the thread's workspace and the thread itself.
// A key is only good while the thread stays in that workspace; moving a thread gives it
// a new key.
struct ThreadExecutionKey
{
    QUuid workspaceID;
    QUuid threadID;

    // The key of a selection, or none unless both ids are present.
    static std::optional<ThreadExecutionKey> make(
        const std::optional<QUuid> &workspaceID, const std::optional<QUuid> &threadID)
    {
        if (!workspaceID || !threadID)
            return std::nullopt;
        return ThreadExecutionKey { *workspaceID, *threadID };
    }

    bool operator==(const ThreadExecutionKey &) const = default;
};

inline size_t qHash(const ThreadExecutionKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.workspaceID, key.threadID);
}

} // namespace kestrove::engine
