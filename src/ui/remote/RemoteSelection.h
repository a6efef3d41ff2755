#pragma once

#include "remote/MacRemoteModel.h"

namespace kestrove::ui::remote {

// The selected host project and task inside the model's snapshot, without copying them
// (a task carries its whole transcript); null when absent.
inline const kestrove::remote::RemoteWorkspace *selectedWorkspaceIn(
    const kestrove::remote::MacRemoteModel &remote)
{
    const auto &snapshot = remote.snapshot();
    const auto &id = remote.selectedWorkspaceID();
    if (!snapshot || !id)
        return nullptr;
    for (const auto &workspace : snapshot->workspaces) {
        if (workspace.id == *id)
            return &workspace;
    }
    return nullptr;
}

inline const kestrove::remote::RemoteThread *selectedThreadIn(
    const kestrove::remote::MacRemoteModel &remote)
{
    const auto *workspace = selectedWorkspaceIn(remote);
    const auto &id = remote.selectedThreadID();
    if (!workspace || !id)
        return nullptr;
    for (const auto &thread : workspace->threads) {
        if (thread.id == *id)
            return &thread;
    }
    return nullptr;
}

} // namespace kestrove::ui::remote
