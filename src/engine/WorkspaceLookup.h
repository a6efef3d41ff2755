#pragma once

#include "model/Workspace.h"

#include <QList>
#include <QUuid>

namespace kestrove::engine::lookup {

// The index of the first workspace with the id, or -1.
inline qsizetype workspaceIndex(const QList<model::Workspace> &workspaces, const QUuid &id)
{
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (workspaces.at(i).id == id)
            return i;
    }
    return -1;
}

// The index of the first thread with the id, or -1.
inline qsizetype threadIndex(const model::Workspace &workspace, const QUuid &id)
{
    for (qsizetype i = 0; i < workspace.threads.size(); ++i) {
        if (workspace.threads.at(i).id == id)
            return i;
    }
    return -1;
}

// The first workspace with the id, then the first of its threads with the id.
inline const model::ChatThread *findThread(
    const QList<model::Workspace> &workspaces, const QUuid &workspaceID, const QUuid &threadID)
{
    const qsizetype w = workspaceIndex(workspaces, workspaceID);
    if (w < 0)
        return nullptr;
    const qsizetype t = threadIndex(workspaces.at(w), threadID);
    return t < 0 ? nullptr : &workspaces.at(w).threads.at(t);
}

// The workspace that holds a thread with the id (threads keep their id when they move
// between workspaces), or -1.
inline qsizetype workspaceIndexOfThread(
    const QList<model::Workspace> &workspaces, const QUuid &threadID)
{
    for (qsizetype i = 0; i < workspaces.size(); ++i) {
        if (threadIndex(workspaces.at(i), threadID) >= 0)
            return i;
    }
    return -1;
}

// A thread whose last run is starting, running or waiting for approval; earlier runs do
// not count.
inline bool hasActiveRun(const model::ChatThread &thread)
{
    return !thread.runs.isEmpty() && model::isActive(thread.runs.constLast().status);
}

} // namespace kestrove::engine::lookup
