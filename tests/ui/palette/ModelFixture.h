/*
 * Gives tests a real application model and a real remote model whose link to a host is replaced by
 * an in-memory recorder. Commands leave the remote model through the transport and collect in a
 * list; states and messages travel the other way when a test posts them, and the pairing and
 * snapshot helpers wait until the model has taken them in. Project and conversation helpers edit
 * the application model directly and do not touch the link.
 */
#pragma once

#include "engine/AppModel.h"
#include "model/Uuid.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "support/RemoteStorage.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrove::ui::testing {

// Stands in for the link to a paired host: records every command the remote model hands
// to it and delivers states and messages the way the real client does.
class RecordingTransport final : public kestrove::remote::MacRemoteTransport
{
public:
    void start(const kestrove::remote::MacRemotePairing &) override { openGeneration(); }
    void stop() override
    {
        // The disconnected state goes out under a newly opened generation, whereas posted states
        // and messages use the current one.
        deliverState(openGeneration(), kestrove::remote::MacRemoteConnectionState::disconnected());
    }
    void send(const kestrove::remote::RemoteEnvelope &envelope) override { sent.append(envelope); }
    void postState(const kestrove::remote::MacRemoteConnectionState &state)
    {
        deliverState(currentGeneration(), state);
    }
    void postMessage(const kestrove::remote::RemoteEnvelope &envelope)
    {
        deliverMessage(currentGeneration(), envelope);
    }
    QList<kestrove::remote::RemoteEnvelope> sent;
};

// The real application model over fixture defaults and the remote model, with helpers that
// lay out projects and conversations.
class ModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Installed before the models are built and replaced for each test, so secrets stored by
        // one test do not reach the next.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        // This path does not depend on m_root, so a fresh temporary directory would not clear a
        // leftover pairing.
        QFile::remove(kestrove::remote::MacRemoteModel::savedPairingPath());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        engine::AppModelEnvironment environment;
        environment.defaults = m_defaults.get();
        // Runs no git and ignores the path. The count is read on each call, so a test may change
        // it after set-up: with m_changedFiles = 3 the next snapshot lists three default entries.
        environment.gitSnapshot = [this](const QString &) {
            model::GitWorkspaceSnapshot snapshot;
            snapshot.isRepository = true;
            snapshot.branch = QStringLiteral("main");
            for (int i = 0; i < m_changedFiles; ++i)
                snapshot.files.append(model::GitChangedFile {});
            snapshot.refreshedAt = QDateTime::currentDateTimeUtc();
            return snapshot;
        };
        m_model = std::make_unique<engine::AppModel>(std::move(environment));
        auto transport = std::make_unique<RecordingTransport>();
        // Taken before the move: the remote model owns the transport, so this pointer is valid
        // until m_remote is reset.
        m_transport = transport.get();
        m_remote = std::make_unique<kestrove::remote::MacRemoteModel>(std::move(transport), false);
        kestrove::testing::waitForStorage(*m_remote);
    }

    void TearDown() override
    {
        // A pairing saved by the test is written on the storage thread, which outlives the
        // model: it lands before the file is removed, not in the next test's start.
        kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        QFile::remove(kestrove::remote::MacRemoteModel::savedPairingPath());
        m_model.reset();
        // Lets pool work finish and then delivers the events it queued, so neither runs into the
        // next test.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Paired with a loopback host and connected to it.
    void connectHost()
    {
        // Thirty-two bytes become 43 Base64 characters once the padding is dropped. The URL
        // alphabet avoids + and /, which could be misread in the query.
        const QByteArray key(32, 'k');
        m_remote->setPairingInput(QStringLiteral("kestrove://pair?host=127.0.0.1&port=7420&key=")
            + QString::fromLatin1(
                key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + QStringLiteral("&name=Studio"));
        m_remote->connect();
        // The recorder's start reports no state, so the test has to announce the connection
        // itself, after connect.
        m_transport->postState(kestrove::remote::MacRemoteConnectionState::connected(
            kestrove::remote::MacRemoteRoute::lan));
        ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_remote->isConnected(); }));
    }

    // The host's snapshot arriving over the link.
    void deliverSnapshot(const kestrove::remote::RemoteSnapshot &snapshot)
    {
        auto envelope = kestrove::remote::RemoteEnvelope::make(QStringLiteral("snapshot"));
        envelope.snapshot = snapshot;
        m_transport->postMessage(envelope);
        // A fatal assertion in a helper ends the helper, not the test that called it.
        ASSERT_TRUE(kestrove::testing::waitUntil([&] { return m_remote->snapshot() == snapshot; }));
    }

    // A project folder added to the model; its id.
    QUuid addProject(const QString &name)
    {
        const QString path = m_root.filePath(QStringLiteral("projects/") + name);
        QDir().mkpath(path);
        m_model->addWorkspace(QDir::cleanPath(path));
        for (const auto &workspace : m_model->workspaces()) {
            // The lookup relies on the model naming a project after its folder. Without a match
            // the failure is recorded, a null id is returned and the test goes on.
            if (workspace.name == name)
                return workspace.id;
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return {};
    }

    QUuid generalID() const { return m_model->generalWorkspace()->id; }

    // Replaces the conversations of a workspace.
    void setThreads(const QUuid &workspaceID, const QList<model::ChatThread> &threads)
    {
        // Edits a copy and hands the whole list back; an unknown id leaves the conversations as
        // they were.
        QList<model::Workspace> list = m_model->workspaces();
        for (auto &workspace : list) {
            if (workspace.id == workspaceID)
                workspace.threads = threads;
        }
        m_model->setWorkspaces(std::move(list));
    }

    static model::ChatThread thread(const QString &title, const QDateTime &updatedAt,
        const QList<model::ChatEntry> &entries = {})
    {
        model::ChatThread thread = model::ChatThread::create(title);
        thread.updatedAt = updatedAt;
        thread.entries = entries;
        return thread;
    }

    // The default id is evaluated per call, so entries made without one get different ids. Pass an
    // id when the test has to refer to the entry later.
    static model::ChatEntry entry(model::ChatEntryKind kind, const QString &text,
        const QDateTime &createdAt, const QString &id = model::uuidText(model::newUuid()))
    {
        model::ChatEntry entry;
        entry.id = id;
        entry.kind = kind;
        entry.text = text;
        entry.createdAt = createdAt;
        return entry;
    }

    QTemporaryDir m_root;
    // Declared before m_model, which holds a raw pointer to it, so it is destroyed later.
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<engine::AppModel> m_model;
    std::unique_ptr<kestrove::remote::MacRemoteModel> m_remote;
    RecordingTransport *m_transport = nullptr;
    int m_changedFiles = 0;
};

} // namespace kestrove::ui::testing
