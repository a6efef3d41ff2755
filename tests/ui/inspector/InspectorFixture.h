/*
 * Runs the inspector's tests against a real application model on a temporary Git project, with the
 * outer edges replaced: started prompts are recorded, agent clients are empty, and desktop
 * hand-offs go to a recorder. SetUp installs the shared stores and makes the first commit; a test
 * then prepares its files and calls start(), which builds the model, binds the inspector state and
 * waits for the first Git snapshot. Work on background threads comes back through the event loop,
 * so the wait helpers pair waiting with event processing. TearDown undoes this from the inspector
 * state back to the shared stores.
 */
#pragma once

#include "engine/AppModel.h"
#include "engine/PromptPipeline.h"
#include "platform/DesktopHandoff.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "safety/Background.h"
#include "safety/GitTestRepo.h"
#include "support/TestSupport.h"
#include "ui/inspector/InspectorState.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace kestrove::ui::inspector::testing {

using kestrove::testing::waitUntil;
using model::AgentProvider;

// What reached the agents: the prompts started, with the workflow mode of that moment.
struct SentPrompt
{
    QString text;
    // Copied when the prompt is sent, because the thread's mode may have changed by the time a
    // test looks.
    model::TaskWorkflowMode mode;
};

// The real prompt pipeline, except that a started turn is recorded instead of run.
class RecordingPromptPipeline : public engine::PromptPipeline
{
public:
    // The list belongs to the fixture and is held by reference, so it must outlive the pipeline.
    // TearDown destroys the model while the list still exists.
    RecordingPromptPipeline(engine::AppModel &model, Options options, QList<SentPrompt> &sent)
        : PromptPipeline(model, std::move(options))
        , m_model(model)
        , m_sent(sent)
    {
    }
    // The base version is not called, so the turn ends here. Attachments and the execution key are
    // not recorded.
    void sendNow(const QString &text, const QList<model::ChatAttachment> &,
        const engine::ThreadExecutionKey &) override
    {
        m_sent.append({ text, m_model.workflowMode() });
    }

private:
    engine::AppModel &m_model;
    QList<SentPrompt> &m_sent;
};

// The real application model over a temporary Git project, with Codex and Claude
// available (nothing runs them), the desktop hand-offs recorded, and the inspector's
// presenter bound to the model.
class InspectorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // The shared stores are replaced before start() creates a model, so the model finds the
        // test's versions from its first access.
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        // The shared slot gets a plain pointer while m_defaults keeps ownership, which is why
        // TearDown clears the slot.
        platform::UserDefaults::setShared(m_defaults.get());
        m_handoff = std::make_shared<platform::RecordingDesktopHandoff>();
        platform::DesktopHandoff::setShared(m_handoff);
        // This commit is the baseline: README.md counts as changed only after a test writes to it
        // again.
        m_repo.write(QStringLiteral("README.md"), "# Project\n");
        m_repo.commitAll(QStringLiteral("first"));
    }

    void TearDown() override
    {
        // The order matters. The state holds a pointer to the model, so it goes first; then jobs
        // still running in both thread pools finish, and the events they posted are delivered
        // while the shared services are still installed.
        m_state.reset();
        m_model.reset();
        safety::safetyThreadPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        platform::DesktopHandoff::setShared(nullptr);
        platform::UserDefaults::setShared(nullptr);
    }

    engine::PromptPipeline::Options options()
    {
        engine::PromptPipeline::Options options;
        options.connectors = [this](AgentProvider provider) -> const agents::ProviderConnector & {
            // The lookup returns a reference, so the stub has to live in the map. It is a copy of
            // the registered connector with two functions replaced.
            auto it = m_connectors.find(provider);
            if (it == m_connectors.end()) {
                agents::ProviderConnector stub
                    = agents::ProviderConnectorRegistry::connector(provider);
                // Availability is fixed when a provider is first looked up; changing m_available
                // after that does not alter a stub already stored.
                if (m_available.contains(provider))
                    stub.isAvailable
                        = [](const agents::ProviderConnectorContext &) { return true; };
                else
                    stub.isAvailable
                        = [](const agents::ProviderConnectorContext &) { return false; };
                // An empty client pointer: no agent process can come from a stub.
                stub.makeClient = [](const agents::ProviderConnectorContext &) {
                    return std::shared_ptr<agents::AgentClient>();
                };
                it = m_connectors.insert(provider, stub);
            }
            return *it;
        };
        options.saveIntervalMs = 20;
        return options;
    }

    // Call this after writing the files a test needs, because the snapshot awaited here is the
    // first to see them. An empty argument opens the fixture's own repository.
    engine::AppModel &start(const QString &project = {})
    {
        engine::AppModelEnvironment env;
        env.defaults = m_defaults.get();
        // No executable is offered for either discovery, so the results do not depend on what is
        // installed on the machine.
        env.grokModelsExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        env.codexDiscoveryExecutable
            = [](const std::optional<QString> &) { return std::optional<QString>(); };
        env.turnPipeline = [this](engine::AppModel &model) {
            return std::make_unique<RecordingPromptPipeline>(model, options(), m_sent);
        };
        m_model = std::make_unique<engine::AppModel>(std::move(env));
        // The workspace is added before the state is bound, so the inspector starts with a
        // selected project.
        m_model->addWorkspace(project.isEmpty() ? m_repo.path() : project);
        m_state = std::make_unique<InspectorState>();
        m_state->setModel(m_model.get());
        m_state->setPanels(&m_panels);
        waitForSnapshot();
        return *m_model;
    }

    void waitForSnapshot()
    {
        // A timeout records a failure and leaves this helper; GoogleTest does not end the calling
        // test for it.
        ASSERT_TRUE(waitUntil([&] { return !m_model->gitRefreshing(); }, 20000));
        QCoreApplication::processEvents();
    }

    // Refreshes the Git state and waits for it.
    void refresh()
    {
        m_model->refreshGitSnapshot();
        waitForSnapshot();
    }

    void waitForArtifacts()
    {
        // Pending discovery is pushed out first so that its job is in the pool before the wait.
        // The posted events then bring the result back to this thread.
        m_state->flushDiscovery();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    void waitForPreview()
    {
        waitForArtifacts();
        // The preview can still be loading after the artifacts are known, so its kind is polled
        // until it settles.
        ASSERT_TRUE(waitUntil([&] { return m_state->previewKind() != QLatin1String("loading"); }));
    }

    // Returns a copy, so call it again after each change. It needs a selected thread.
    model::ChatThread thread() const { return *m_model->selectedThread(); }

    static model::ChatEntry toolEntry(const QString &id, const QString &text)
    {
        model::ChatEntry entry;
        entry.id = id;
        entry.kind = model::ChatEntryKind::tool;
        entry.title = QStringLiteral("Write file");
        entry.status = QStringLiteral("completed");
        entry.text = text;
        return entry;
    }

    QTemporaryDir m_root;
    kestrove::testing::GitTestRepo m_repo;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<platform::RecordingDesktopHandoff> m_handoff;
    // Grok is left out on purpose: the tests use it as the provider that is not available.
    QSet<AgentProvider> m_available { AgentProvider::codex, AgentProvider::claude };
    QMap<AgentProvider, agents::ProviderConnector> m_connectors;
    QList<SentPrompt> m_sent;
    std::unique_ptr<engine::AppModel> m_model;
    common::WindowPanels m_panels;
    std::unique_ptr<InspectorState> m_state;
};

} // namespace kestrove::ui::inspector::testing
