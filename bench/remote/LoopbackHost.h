#pragma once

// The application model the remote benchmarks measure: remote access on 127.0.0.1 (any free
// port) with a pairing key kept in memory, no Git, no runtimes' model lists, no saves.

#include "engine/AppModel.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteHost.h"

#include <QHostAddress>

#include <memory>

namespace kestrove::bench {

// `host` is set to the model's remote host as it is built.
inline std::unique_ptr<engine::AppModel> loopbackHostModel(
    const QString &keyFile, platform::UserDefaults &defaults, const QByteArray &key, remote::RemoteHost *&host)
{
    defaults.setValue(QStringLiteral("remoteHostEnabled.v1"), true);
    engine::AppModelEnvironment env;
    env.defaults = &defaults;
    env.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
    env.saveWorkspaces = [](const QList<model::Workspace> &) {};
    env.grokModelsExecutable = [](const std::optional<QString> &) { return std::optional<QString>(); };
    env.codexDiscoveryExecutable = [](const std::optional<QString> &) { return std::optional<QString>(); };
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
    env.remoteHost = [&host, options](engine::AppModel &m) -> std::unique_ptr<engine::RemoteHostShare> {
        auto made = remote::RemoteHost::create(m, options);
        host = m.findChild<remote::RemoteHost *>();
        return made;
    };
    return std::make_unique<engine::AppModel>(std::move(env));
}

} // namespace kestrove::bench
