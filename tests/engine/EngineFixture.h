/*
 * Gives engine tests a real AppModel whose surroundings are replaced: settings in a temporary
 * folder, secrets in memory, and recording hooks for saving and Git snapshots. A test stores its
 * projects first and then calls start(), because the model is handed the same defaults object. The
 * save hook keeps the list in m_lastSaved and does not write it to the defaults, so
 * storedWorkspaces() does not show what the hook receives.
 */
#pragma once

#include "engine/AppModel.h"

#include "model/RunRecord.h"
#include "model/Workspace.h"
#include "model/WorkspaceStore.h"

#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kestrove::engine::testing {

// A model over fixture user defaults in a temporary folder, with project folders that
// exist, and a Git snapshot that records where and on which thread it was taken.
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The shared store is global to the process, so it is set anew for each test and secrets
        // of one do not reach the next.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
    }

    void TearDown() override
    {
        // The model goes first, while the defaults it points to and the members its hooks use are
        // still there.
        m_model.reset();
        // Background work of this test (Git snapshots, secret reads) ends before the next.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Lets the background work started so far (Git snapshots, secret reads) finish and
    // deliver its results, so that a test counting it sees none of it land later.
    static void settleBackgroundWork()
    {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    QString makeFolder(const QString &name)
    {
        const QString path = m_root.filePath(QStringLiteral("projects/") + name);
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }

    model::Workspace makeWorkspace(const QString &name, int threads)
    {
        model::Workspace workspace = model::Workspace::create(makeFolder(name));
        // A new project comes with a thread of its own. It is removed so that the list holds
        // exactly the number asked for: "alpha" with 2 gives "alpha thread 0" and "alpha thread
        // 1".
        workspace.threads.clear();
        for (int i = 0; i < threads; ++i)
            workspace.threads.append(
                model::ChatThread::create(name + QStringLiteral(" thread ") + QString::number(i)));
        return workspace;
    }

    static model::RunRecord makeRun(model::RunRecordStatus status)
    {
        model::RunRecord run;
        run.id = QUuid::createUuid();
        run.prompt = QStringLiteral("do it");
        run.provider = model::AgentProvider::codex;
        run.status = status;
        run.statusMessage = QStringLiteral("before");
        run.startedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        run.updatedAt = run.startedAt;
        return run;
    }

    void storeWorkspaces(const QList<model::Workspace> &workspaces)
    {
        model::WorkspaceStore store(*m_defaults);
        store.save(workspaces);
    }

    QList<model::Workspace> storedWorkspaces()
    {
        const auto bytes
            = m_defaults->data(QString::fromLatin1(model::WorkspaceStore::kStorageKey));
        if (!bytes)
            return {};
        return model::WorkspaceStore::decodeList(*bytes).value_or(QList<model::Workspace>());
    }

    AppModelEnvironment environment()
    {
        AppModelEnvironment env;
        env.defaults = m_defaults.get();
        // This may run on background threads, so the shared members are written under the lock,
        // and the flag stays set once a call came in on the main thread. The path doubles as the
        // branch name, which shows a test which folder a snapshot belongs to.
        env.gitSnapshot = [this](const QString &path) {
            {
                QMutexLocker lock(&m_gitMutex);
                m_gitPaths.append(path);
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    m_gitOnMainThread = true;
            }
            model::GitWorkspaceSnapshot snapshot;
            snapshot.isRepository = true;
            snapshot.branch = path;
            snapshot.refreshedAt = QDateTime::currentDateTimeUtc();
            return snapshot;
        };
        env.saveWorkspaces = [this](const QList<model::Workspace> &list) {
            ++m_saveCount;
            m_lastSaved = list;
        };
        return env;
    }

    AppModel &start(AppModelEnvironment env)
    {
        // On a second start the new model is built before the old one is destroyed; reset m_model
        // first when the two must not overlap.
        m_model = std::make_unique<AppModel>(std::move(env));
        return *m_model;
    }

    AppModel &start() { return start(environment()); }

    QStringList gitPaths()
    {
        QMutexLocker lock(&m_gitMutex);
        return m_gitPaths;
    }

    QTemporaryDir m_root;
    // Declared before the model, which is given a plain pointer to it, and so destroyed after it.
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<AppModel> m_model;
    int m_saveCount = 0;
    QList<model::Workspace> m_lastSaved;
    QMutex m_gitMutex;
    QStringList m_gitPaths;
    bool m_gitOnMainThread = false;
};

} // namespace kestrove::engine::testing
