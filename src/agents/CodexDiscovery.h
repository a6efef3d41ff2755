#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "model/ProviderModelOption.h"
#include "model/ProviderUsage.h"

namespace kestrove::platform {
class ChildProcess;
}

namespace kestrove::agents {

// What one discovery run found: the account's models with their efforts (always starting
// with the default entry) and its rate-limit usage, when the runtime reported it.
struct CodexDiscoveryResult
{
    QList<model::ProviderModelOption> models;
    std::optional<model::ProviderUsage> usage;

    bool operator==(const CodexDiscoveryResult &) const = default;
};

// Asks an installed Codex runtime, outside any conversation, which models the signed-in
// account offers and how much of its allowance is used. One short-lived `codex app-server`
// per run; a result always arrives, at the latest when the deadline passes.
class CodexDiscovery
{
public:
    using Completion = std::function<void(const CodexDiscoveryResult &)>;

    static constexpr std::chrono::milliseconds defaultDeadline { 8000 };

    // Starts a run and returns at once; `completion` runs once, on the main thread.
    static void discover(const QString &executable, const QString &workspacePath,
        Completion completion, std::chrono::milliseconds deadline = defaultDeadline);

    static model::ProviderEffortOption defaultEffort();
    static model::ProviderModelOption defaultModel();

    // Reads a "model/list" result into the model list: the default entry, then every
    // usable entry. Nothing usable gives `current` unchanged.
    static QList<model::ProviderModelOption> parseModels(
        const QJsonObject &result, const QList<model::ProviderModelOption> &current);

    // One run. Lives on the main thread and deletes itself once it has delivered its result
    // and its child has ended.
    class Runner : public QObject
    {
    public:
        Runner(QString executable, QString workspacePath, Completion completion);
        ~Runner() override;

        void start(std::chrono::milliseconds deadline);

    private:
        void launch();
        void consume(const QByteArray &line);
        void write(const QJsonObject &message);
        void finish();

        const QString m_executable;
        const QString m_workspacePath;
        Completion m_completion;
        std::unique_ptr<platform::ChildProcess> m_process;
        QList<model::ProviderModelOption> m_models;
        std::optional<model::ProviderUsage> m_usage;
        bool m_receivedModels = false;
        bool m_receivedUsage = false;
        bool m_finished = false;
    };
};

} // namespace kestrove::agents
