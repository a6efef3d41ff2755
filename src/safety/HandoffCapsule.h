#pragma once

#include "model/ChatEntry.h"
#include "model/PermissionRequest.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace kestrove::safety {

// The continuation prompt a provider receives when a conversation moves to it from
// another provider: the request, the plan, the recent conversation, the workspace, a
// short Git picture and the project context.
class HandoffCapsule
{
public:
    static constexpr int kMaxEntries = 40;
    static constexpr int kMaxConversationCharacters = 24000;

    struct Input
    {
        model::AgentProvider from = model::AgentProvider::grok;
        model::AgentProvider to = model::AgentProvider::grok;
        QString originalPrompt;
        QList<model::ChatEntry> entries;
        QList<model::PlanEntry> plan;
        QString workspacePath;
        std::optional<QString> repositorySnapshot; // none: read with repositoryState()
        QString projectContext;
    };

    // Blocks while the Git commands run when no snapshot is given (worker threads).
    static QString build(const Input &input);
    // The same on a safety worker, for callers on the main thread.
    static QFuture<QString> buildInBackground(const Input &input);
    // "status --short --branch", "diff --stat" and "diff --cached --stat", each as
    // "$ git <arguments>\n<output>", joined by blank lines; empty when none had output.
    static QString repositoryState(const QString &workspacePath);
    // One transcript entry as the prompt shows it.
    static QString renderEntry(const model::ChatEntry &entry);
};

} // namespace kestrove::safety
