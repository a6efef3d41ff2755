#pragma once

// A second kestrove hosting on 127.0.0.1 (any free port), for window tests and for pairing
// a running kestrove by hand: its own application model over its own defaults folder, a
// pairing key kept in memory, no Git, no runtimes' model lists, no saves. The client pairs
// with it by `link()`.

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kestrove::testing {

class PairedHost
{
public:
    // `relay`: the relay the host also announces itself at (a loopback test relay), so
    // that it is given a pairing code.
    explicit PairedHost(const QString &computerName = QStringLiteral("Studio"),
        const std::optional<QUrl> &relay = std::nullopt)
        : m_relay(relay)
    {
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_dir.filePath(QStringLiteral("defaults")));
        m_defaults->setValue(QStringLiteral("remoteHostEnabled.v1"), true);
        engine::AppModelEnvironment env;
        env.defaults = m_defaults.get();
        env.gitSnapshot
            = [](const QString &) { return model::GitWorkspaceSnapshot::unavailable(); };
        env.saveWorkspaces = [](const QList<model::Workspace> &) {};
        env.grokModelsExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        env.codexDiscoveryExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        remote::RemoteHost::Options options;
        options.port = 0;
        options.server.address = QHostAddress::LocalHost;
        options.server.relayURL = relay;
        options.computerName = computerName;
        remote::RemoteKeyStores stores;
        stores.filePath = m_dir.filePath(QStringLiteral("remote-pairing.key"));
        const QByteArray key = m_key;
        stores.keychainLoad = [key]() -> std::optional<QByteArray> { return key; };
        stores.keychainSave = [](const QByteArray &) { return true; };
        stores.keychainRemove = [] { return true; };
        stores.defaults = m_defaults.get();
        options.keyStores = stores;
        env.remoteHost
            = [this, options](engine::AppModel &m) -> std::unique_ptr<engine::RemoteHostShare> {
            auto made = remote::RemoteHost::create(m, options);
            m_host = m.findChild<remote::RemoteHost *>();
            return made;
        };
        m_model = std::make_unique<engine::AppModel>(std::move(env));
    }

    engine::AppModel &model() { return *m_model; }
    remote::RemoteHost &host() { return *m_host; }

    // Runs the event loop until the host listens; false after `ms`.
    bool waitListening(int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (m_host->hostState().kind != remote::RemoteHostState::Kind::listening) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    // The link a client pairs with: 127.0.0.1 and the port the host listens on, and the
    // relay only when there is one (never the public relay).
    QString link() const
    {
        return remote::RemoteHost::pairingURL(m_key, QStringLiteral("127.0.0.1"),
            m_host->hostState().port, m_relay ? m_relay->toString(QUrl::FullyEncoded) : QString(),
            m_host->computerName())
            .toString(QUrl::FullyEncoded);
    }

    // A project folder under the host's own folder, added to the host; its id.
    QUuid addProject(const QString &name)
    {
        const QString path = QDir::cleanPath(m_dir.filePath(QStringLiteral("projects/") + name));
        QDir().mkpath(path);
        m_model->addWorkspace(path);
        for (const auto &workspace : m_model->workspaces()) {
            if (workspace.path == path)
                return workspace.id;
        }
        return {};
    }

    // Replaces one project's conversations.
    void setThreads(const QUuid &workspaceID, const QList<model::ChatThread> &threads)
    {
        QList<model::Workspace> list = m_model->workspaces();
        for (auto &workspace : list) {
            if (workspace.id == workspaceID)
                workspace.threads = threads;
        }
        m_model->setWorkspaces(std::move(list));
    }

    // A conversation with `entries` alternating user and assistant messages.
    static model::ChatThread thread(const QString &title, const QStringList &entries = {},
        const QDateTime &updatedAt = QDateTime::currentDateTimeUtc())
    {
        model::ChatThread made = model::ChatThread::create(title);
        for (int i = 0; i < entries.size(); ++i) {
            model::ChatEntry entry;
            entry.id = model::uuidText(model::newUuid());
            entry.kind = i % 2 ? model::ChatEntryKind::assistant : model::ChatEntryKind::user;
            entry.text = entries.at(i);
            entry.createdAt = updatedAt.addSecs(i - entries.size());
            made.entries.append(std::move(entry));
        }
        made.updatedAt = updatedAt;
        return made;
    }

private:
    std::optional<QUrl> m_relay;
    QTemporaryDir m_dir;
    QByteArray m_key = QByteArray(32, '\x2a');
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<engine::AppModel> m_model;
    remote::RemoteHost *m_host = nullptr;
};

} // namespace kestrove::testing
