#pragma once

// The application model the remote benchmarks measure: remote access on 127.0.0.1 (any free
// port) with a pairing key kept in memory, no Git, no runtimes' model lists, no saves.

#include "engine/AppModel.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteHost.h"

#include <QDateTime>
#include <QDir>
#include <QHostAddress>

#include <memory>

namespace kestrove::bench {

// `host` is set to the model's remote host as it is built.
inline std::unique_ptr<engine::AppModel> loopbackHostModel(const QString &keyFile,
    platform::UserDefaults &defaults, const QByteArray &key, remote::RemoteHost *&host)
{
    defaults.setValue(QStringLiteral("remoteHostEnabled.v1"), true);
    engine::AppModelEnvironment env;
    env.defaults = &defaults;
    env.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
    env.saveWorkspaces = [](const QList<model::Workspace> &) {};
    env.grokModelsExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    env.codexDiscoveryExecutable
        = [](const std::optional<QString> &) { return std::optional<QString>(); };
    remote::RemoteHost::Options options;
    options.port = 0;
    options.server.address = QHostAddress::LocalHost;
    options.computerName = QStringLiteral("Bench");
    remote::RemoteKeyStores stores;
    stores.filePath = keyFile;
    stores.keychainLoad = [key]() -> std::optional<QByteArray> { return key; };
    stores.keychainSave = [](const QByteArray &) { return true; };
    stores.keychainRemove = [] { return true; };
    stores.defaults = &defaults;
    options.keyStores = stores;
    env.remoteHost
        = [&host, options](engine::AppModel &m) -> std::unique_ptr<engine::RemoteHostShare> {
        auto made = remote::RemoteHost::create(m, options);
        host = m.findChild<remote::RemoteHost *>();
        return made;
    };
    return std::make_unique<engine::AppModel>(std::move(env));
}

// `projects` folders "p0", "p1" … made under `root`, each with `tasks` tasks of `entries`
// alternating user and assistant entries of `textLength` characters, a second apart.
inline QList<model::Workspace> generatedWorkspaces(
    const QDir &root, int projects, int tasks, int entries, int textLength)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1760000000, Qt::UTC);
    const QString text(textLength, QLatin1Char('a'));
    QList<model::Workspace> list;
    for (int w = 0; w < projects; ++w) {
        const QString path = QDir::cleanPath(root.filePath(QStringLiteral("p%1").arg(w)));
        QDir().mkpath(path);
        model::Workspace workspace = model::Workspace::create(path);
        workspace.threads.clear();
        for (int t = 0; t < tasks; ++t) {
            model::ChatThread thread = model::ChatThread::create(QStringLiteral("Task %1").arg(t));
            for (int e = 0; e < entries; ++e) {
                model::ChatEntry entry;
                entry.id = model::uuidText(model::newUuid());
                entry.kind = e % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
                entry.text = text;
                entry.createdAt = at.addSecs(e);
                thread.entries.append(std::move(entry));
            }
            workspace.threads.append(std::move(thread));
        }
        list.append(std::move(workspace));
    }
    return list;
}

} // namespace kestrove::bench
