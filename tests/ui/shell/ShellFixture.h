/*
 * Builds a complete shell for a test and takes it down again without leaving work behind for the
 * next one. SetUp prepares storage alone; the test then calls start(), which creates the model,
 * the remote model and the update controller, and on top of them the shell state and the menu
 * commands. Values that must exist at startup, such as defaults or a saved pairing file, therefore
 * go in between SetUp and start(). Delayed actions of the conversation presenter land in
 * m_scheduled and run when the test calls them.
 */
#pragma once

#include "engine/AppModel.h"
#include "model/StoredListReader.h"
#include "model/WorkspaceStore.h"
#include "platform/MessageSpeechController.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "remote/MacRemoteModel.h"
#include "support/RemoteStorage.h"
#include "support/TestSupport.h"
#include "ui/shell/MenuCommands.h"
#include "ui/shell/ShellState.h"
#include "updates/UpdateController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestrove::ui::shell::testing {

// The real application model over fixture defaults, the remote model, the update
// controller, and the shell's presenters with a scheduler the test runs by hand.
class ShellFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The store is shared by the whole process, so it is replaced for each test; secrets from
        // an earlier test do not carry over.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        // This path does not depend on m_root, so a file left by an earlier run would be read as a
        // saved pairing.
        QFile::remove(remote::MacRemoteModel::savedPairingPath());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
    }

    void TearDown() override
    {
        // Reverse of the order in start(): the menus and the shell were built on references to the
        // objects released after them.
        m_menus.reset();
        m_shell.reset();
        // The saved pairing's writes finish before the next test lays its own files.
        if (m_remote)
            kestrove::testing::waitForStorage(*m_remote);
        m_remote.reset();
        m_updates.reset();
        m_model.reset();
        // Background work has to end before the events are processed, so that results it queued
        // for this thread are delivered here and not during the next test.
        QThreadPool::globalInstance()->waitForDone();
        model::storedlist::readingPool().waitForDone();
        QCoreApplication::processEvents();
        QFile::remove(remote::MacRemoteModel::savedPairingPath());
    }

    void start()
    {
        engine::AppModelEnvironment environment;
        environment.defaults = m_defaults.get();
        // Stands in for Git: a path containing "repo" counts as a repository. m_changedFiles is
        // read when a snapshot is taken, so a test sets it before the snapshot it wants to
        // influence.
        environment.gitSnapshot = [this](const QString &path) {
            model::GitWorkspaceSnapshot snapshot;
            snapshot.isRepository = path.contains(QLatin1String("repo"));
            snapshot.branch = QStringLiteral("main");
            for (int i = 0; i < m_changedFiles; ++i)
                snapshot.files.append(model::GitChangedFile {});
            snapshot.refreshedAt = QDateTime::currentDateTimeUtc();
            return snapshot;
        };
        m_model = std::make_unique<engine::AppModel>(std::move(environment));
        m_remote = std::make_unique<remote::MacRemoteModel>(false);
        m_updates = std::make_unique<updates::UpdateController>(
            updates::UpdateController::Options { {}, m_defaults.get(), {}, {} });
        m_shell = std::make_unique<ShellState>(*m_model, *m_remote, *m_updates, *m_defaults);
        // Keeps the delay and the action instead of starting a timer, so a test can check the
        // delay and run the action without waiting.
        m_shell->conversation().setScheduler([this](int ms, std::function<void()> action) {
            m_scheduled.push_back({ ms, std::move(action) });
        });
        m_menus = std::make_unique<MenuCommands>(*m_model, m_shell->panels(), *m_remote, *m_updates,
            platform::MessageSpeechController::shared());
    }

    QString makeFolder(const QString &name)
    {
        const QString path = m_root.filePath(QStringLiteral("projects/") + name);
        QDir().mkpath(path);
        return QDir::cleanPath(path);
    }

    // Returns a copy of the first match, or nullopt when no name matches; later changes in the
    // model do not show in it.
    std::optional<model::Workspace> workspaceNamed(const QString &name) const
    {
        for (const auto &workspace : m_model->workspaces()) {
            if (workspace.name == name)
                return workspace;
        }
        return std::nullopt;
    }

    struct Scheduled
    {
        int ms;
        std::function<void()> action;
    };

    // Declared first and so destroyed last: the folder outlives the defaults stored inside it.
    QTemporaryDir m_root;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::unique_ptr<engine::AppModel> m_model;
    std::unique_ptr<remote::MacRemoteModel> m_remote;
    std::unique_ptr<updates::UpdateController> m_updates;
    std::unique_ptr<ShellState> m_shell;
    std::unique_ptr<MenuCommands> m_menus;
    std::vector<Scheduled> m_scheduled;
    int m_changedFiles = 0;
};

} // namespace kestrove::ui::shell::testing
