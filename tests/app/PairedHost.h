#pragma once

// A second application model in this process that hosts remote access on 127.0.0.1 (any
// free port), with its pairing key in memory and nothing saved, for the window's remote
// client to pair with by the link it gives.

#include "engine/AppModel.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTemporaryDir>

#include <memory>

namespace kestrove::testing {

class PairedHost
{
public:
    explicit PairedHost(const QString &computerName = QStringLiteral("Test Box"))
    {
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("defaults")));
        m_defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), true);
        engine::AppModelEnvironment env;
        env.defaults = m_defaults.get();
        env.gitSnapshot = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
        env.saveWorkspaces = [](const QList<model::Workspace> &) {};
        env.grokModelsExecutable = [](const std::optional<QString> &) { return std::optional<QString>(); };
        env.codexDiscoveryExecutable = [](const std::optional<QString> &) { return std::optional<QString>(); };
        remote::RemoteHost::Options options;
        options.port = 0;
        options.server.address = QHostAddress::LocalHost;
        options.computerName = computerName;
        remote::RemoteKeyStores stores;
        stores.filePath = m_dir.filePath(QStringLiteral("remote-pairing.key"));
        const QByteArray key = m_key;
        stores.keychainLoad = [key]() -> std::optional<QByteArray> { return key; };
        stores.keychainSave = [](const QByteArray &) { return true; };
        stores.keychainRemove = [] { return true; };
        stores.defaults = m_defaults.get();
        options.keyStores = stores;
        env.remoteHost = [this, options](engine::AppModel &m) -> std::unique_ptr<engine::RemoteHostShare> {
            auto made = remote::RemoteHost::create(m, options);
            m_host = m.findChild<remote::RemoteHost *>();
            return made;
        };
        m_model = std::make_unique<engine::AppModel>(std::move(env));
    }

    engine::AppModel &model() { return *m_model; }
    remote::RemoteHost &host() { return *m_host; }

    // The pairing link once the host listens; empty when it does not within `ms`.
    QString link(int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_host->hostState().kind != remote::RemoteHostState::Kind::listening && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_host->hostState().kind != remote::RemoteHostState::Kind::listening)
            return {};
        return remote::RemoteHost::pairingURL(m_key, QStringLiteral("127.0.0.1"), m_host->hostState().port,
            QString(), m_host->hostState().kind == remote::RemoteHostState::Kind::listening ? QStringLiteral("Test Box") : QString())
            .toString(QUrl::FullyEncoded);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_key = QByteArray(32, '\x3d');
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<engine::AppModel> m_model;
    remote::RemoteHost *m_host = nullptr;
};

} // namespace kestrove::testing
