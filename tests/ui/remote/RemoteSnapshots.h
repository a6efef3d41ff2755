/*
 * Builds host snapshots from the inside out: entries go into threads, threads into projects and
 * projects into the snapshot, with the lists moved along. Entries, threads, projects and
 * activities get fresh random ids, so a test has to read ids off the values it built. An activity
 * copies its ids and names from a project and a thread, so those two are built first.
 */
#pragma once

// Host snapshots laid out by hand for the remote sidebar's tests.

#include "remote/wire/RemoteSnapshot.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

namespace kestrove::ui::testing {

inline QString hostID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline QDateTime at(qint64 seconds)
{
    // Offsets count from one fixed instant, so at(60) is a minute after at(0) in every run;
    // negative offsets lie before it.
    return QDateTime::fromSecsSinceEpoch(1760000000 + seconds, Qt::UTC);
}

inline kestrove::remote::RemoteChatEntry hostEntry(
    const QString &kind, const QString &text, qint64 seconds)
{
    kestrove::remote::RemoteChatEntry entry;
    entry.id = hostID();
    entry.kind = kind;
    entry.text = text;
    entry.createdAt = at(seconds);
    return entry;
}

inline kestrove::remote::RemoteThread hostThread(
    const QString &title, qint64 updated, QList<kestrove::remote::RemoteChatEntry> entries = {})
{
    kestrove::remote::RemoteThread thread;
    thread.id = hostID();
    thread.title = title;
    thread.createdAt = at(0);
    thread.updatedAt = at(updated);
    thread.entries = std::move(entries);
    return thread;
}

inline kestrove::remote::RemoteWorkspace hostProject(
    const QString &name, QList<kestrove::remote::RemoteThread> threads = {})
{
    kestrove::remote::RemoteWorkspace workspace;
    workspace.id = hostID();
    workspace.name = name;
    // Derived from the name alone, so two projects of one name share a path though their ids
    // differ.
    workspace.path = QStringLiteral("/host/") + name;
    workspace.threads = std::move(threads);
    return workspace;
}

inline kestrove::remote::RemoteRunActivity hostActivity(
    const kestrove::remote::RemoteWorkspace &workspace,
    const kestrove::remote::RemoteThread &thread, const QString &status)
{
    kestrove::remote::RemoteRunActivity activity;
    activity.id = hostID();
    activity.workspaceID = workspace.id;
    activity.workspaceName = workspace.name;
    activity.threadID = thread.id;
    activity.threadTitle = thread.title;
    activity.status = status;
    // Only waitingApproval gets wording of its own; "running" would be labelled "running".
    activity.statusLabel = status == u"waitingApproval" ? QStringLiteral("Needs approval") : status;
    // The real clock, unlike at(), so this value differs from run to run.
    activity.updatedAt = QDateTime::currentDateTimeUtc();
    return activity;
}

inline kestrove::remote::RemoteSnapshot hostSnapshot(
    QList<kestrove::remote::RemoteWorkspace> workspaces,
    const QString &host = QStringLiteral("Studio"))
{
    kestrove::remote::RemoteSnapshot snapshot;
    snapshot.hostName = host;
    snapshot.generatedAt = at(0);
    snapshot.connectionStatus = QStringLiteral("ready");
    snapshot.connectionLabel = QStringLiteral("Ready");
    snapshot.workspaces = std::move(workspaces);
    return snapshot;
}

} // namespace kestrove::ui::testing
