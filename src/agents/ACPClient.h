#pragma once

#include "agents/AgentClient.h"
#include "model/AgentProvider.h"
#include "model/GrokPermissionMode.h"
#include "model/ProviderModelOption.h"

#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>

#include <optional>

namespace kestrove::agents {

class ACPClientCore;

// The AgentClient for command-line runtimes that speak the Agent Client Protocol
// (Grok Build, Kimi Code, OpenCode, the local-model profile): JSON-RPC 2.0, one object per
// line, over the child's standard streams.
//
// The object lives on the main thread. The child, the line framing, JSON parsing and all
// protocol state live on a worker thread of the client's own; operations hand their work
// to it in call order and never wait for the runtime, and every callback and completion
// comes back to the main thread asynchronously, in the order produced.
class ACPClient : public QObject, public AgentClient
{
    Q_OBJECT
public:
    struct Configuration
    {
        model::AgentProvider provider = model::AgentProvider::grok;
        QString executable; // absolute path of the runtime
        QString workspacePath; // working folder, session cwd, boundary of file access
        std::optional<QString> model;
        std::optional<QString> effort; // already in processArguments where it applies
        model::GrokPermissionMode permissionMode = model::GrokPermissionMode::ask;
        QStringList processArguments;
        QProcessEnvironment processEnvironment; // the child's whole environment
        QString runtimeName; // "Grok", "Kimi", "GLM" or "Local"
        // What agent-requested terminal commands start from; the augmented environment
        // of GrokLocator when not given.
        std::optional<QProcessEnvironment> terminalEnvironment;
    };

    explicit ACPClient(Configuration configuration, QObject *parent = nullptr);
    ~ACPClient() override;

    model::AgentProvider provider() const override { return m_provider; }

    // Model choices the agent reports through its configuration options (Kimi and GLM).
    std::function<void(const QList<model::ProviderModelOption> &)> onModelOptionsUpdate;

    void start(
        const std::optional<QString> &existingSessionID, StartCompletion completion) override;
    void sendPrompt(const QString &prompt, PromptCompletion completion) override;
    void cancel() override;
    void respondToPermission(qint64 requestID, const QString &optionID) override;
    void stop() override;

    // The version text the client introduces itself with.
    static QString clientVersion();

private:
    friend class ACPClientCore;

    model::AgentProvider m_provider;
    QThread *m_thread = nullptr; // outlives this object while the runtime is given its grace
    ACPClientCore *m_core = nullptr; // lives on m_thread
    bool m_stopped = false;
};

} // namespace kestrove::agents
