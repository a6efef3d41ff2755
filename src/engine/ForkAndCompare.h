#pragma once

#include "engine/ForkAndCompareContext.h"
#include "engine/ThreadExecutionKey.h"

#include "model/AgentProvider.h"
#include "model/ChatAttachment.h"
#include "model/ChatThread.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// New conversations made from an existing one, in the same project and at the top of its
// list: a fork (whole, or through one message), a branch that ends before one of the
// user's messages and sends a new prompt in its place, and a comparison that sends the
// next prompt to two providers at once, each in its own fork and isolated worktree. The
// source conversation never changes. Main thread only; the Git work runs on the safety
// workers and each step looks the new thread up again by its key.
class ForkAndCompare : public QObject
{
    Q_OBJECT
public:
    static inline const QString kForkSuffix = QStringLiteral(" \u2014 fork");
    static inline const QString kBranchSuffix = QStringLiteral(" \u2014 branch");
    static inline const QString kCompareSeparator = QStringLiteral(" \u00b7 ");
    static inline const QString kChooseTwoProviders
        = QStringLiteral("Choose two available providers to compare.");
    static inline const QString kCompareWorktreeFailed
        = QStringLiteral("Could not create a safe comparison worktree: ");

    explicit ForkAndCompare(ForkAndCompareContext &model, QObject *parent = nullptr);

    // The new thread's id; none when the workspace or the thread does not exist.
    std::optional<QUuid> forkThread(const QUuid &threadID, const QUuid &workspaceID,
        const std::optional<QString> &throughEntryID, bool select);
    void branchAndSend(const QString &fromEntryID, const QString &prompt,
        const std::optional<model::AgentProvider> &provider);
    void compareNextPrompt(const QString &prompt, const QList<model::AgentProvider> &providers);

    // Copies of entries get ids of their own, so that two conversations never share an
    // entry id; checkpoints that name a copied entry follow it to its new id.
    static void renewEntryIDs(model::ChatThread &thread);

    Q_INVOKABLE QString forkThread(const QString &threadID, const QString &workspaceID,
        const QString &throughEntryID, bool select);
    Q_INVOKABLE void branchAndSend(
        const QString &fromEntryID, const QString &prompt, const QString &provider);
    Q_INVOKABLE void compareNextPrompt(const QString &prompt, const QStringList &providers);

Q_SIGNALS:
    // The composer should take the keyboard focus.
    void focusComposerRequested();

private:
    void insertAtTop(const QUuid &workspaceID, const model::ChatThread &thread);
    void isolateAndSendBranch(const ThreadExecutionKey &key, const QString &prompt,
        const QList<model::ChatAttachment> &attachments);
    void isolateAndSendCompare(const ThreadExecutionKey &key, const QString &prompt);
    void becomeIsolated(const ThreadExecutionKey &key, const QString &path);
    void appendSystemEntry(const QString &text, const ThreadExecutionKey &key);

    ForkAndCompareContext &m_model;
};

} // namespace kestrove::engine
