/*
 * Covers forking a conversation, branching from an earlier message, comparing two providers, and
 * the rule for carrying a conversation into a new session. startWithConversation() stores a
 * five-entry thread and starts the model on it; a test then calls ForkAndCompare and finds the new
 * threads at the front of the project's list. Branches and comparisons send their prompt after
 * worktree work in the background, so the tests wait for it to show up in the fixture's pipeline.
 * ContinuationRule is tested apart, on threads built by hand without a model.
 */
#include "PeripheryFixture.h"

#include "engine/ContinuationRule.h"
#include "engine/ForkAndCompare.h"

#include "model/Uuid.h"

#include "safety/GitTestRepo.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>

namespace kestrove::engine::testing {
namespace {

using model::AgentProvider;
using model::ChatEntryKind;

class ForkAndCompareTest : public PeripheryFixture
{
protected:
    // A project whose thread "Parser work" holds a short conversation.
    AppModel &startWithConversation(const QString &path)
    {
        m_project = model::Workspace::create(path);
        model::ChatThread &thread = m_project.threads[0];
        thread.title = QStringLiteral("Parser work");
        // The indexes matter to the tests: 0 and 3 are user messages, 1 and 4 the answers, 2 a
        // tool entry. Branching looks for a user message, so its cuts fall at 0 or 3.
        thread.entries = {
            entry(ChatEntryKind::user, QStringLiteral("first question")),
            entry(ChatEntryKind::assistant, QStringLiteral("first answer")),
            entry(ChatEntryKind::tool, QStringLiteral("ran tests")),
            entry(ChatEntryKind::user, QStringLiteral("second question")),
            entry(ChatEntryKind::assistant, QStringLiteral("second answer")),
        };
        model::ChatAttachment spec;
        spec.id = QUuid::createUuid();
        spec.displayName = QStringLiteral("spec.md");
        spec.path = QStringLiteral("docs/spec.md");
        // The second question alone carries a file, so a branch that sends it shows which message
        // the attachments came from.
        thread.entries[3].attachments = { spec };
        thread.lastProvider = AgentProvider::codex;
        // A session is kept per thread and provider. It is set here so that a fork can be seen to
        // start without it.
        thread.setSessionID(QStringLiteral("S-codex"), AgentProvider::codex);
        thread.setModelID(QStringLiteral("gpt-b"), AgentProvider::codex);
        thread.setEffort(QStringLiteral("high"), AgentProvider::codex);
        thread.preferredProvider = AgentProvider::codex;
        model::WorkspaceCheckpoint checkpoint;
        checkpoint.id = QUuid::createUuid();
        checkpoint.label = QStringLiteral("Before: second question");
        checkpoint.archivePath = QStringLiteral("/nowhere");
        // Three entries are counted and the source is the last of them, index 2, so a fork has to
        // point the checkpoint at its own copy of that entry.
        checkpoint.conversationEntryCount = 3;
        checkpoint.sourceMessageID = thread.entries[2].id;
        thread.checkpoints = { checkpoint };
        // Stored after the thread is complete, since the model works on what it loads and not on
        // m_project.
        storeWorkspaces({ m_project });
        AppModel &model = startPeriphery();
        model.selectThread(thread.id, m_project.id);
        return model;
    }

    // Refers into the model's own list, so a test that compares with the state from before a
    // change takes a copy. The thread must exist, as the pointer is not checked.
    const model::ChatThread &source(AppModel &model)
    {
        return *lookupThread(model, m_project.threads[0].id);
    }

    // The pointer leads into the project's thread list and may not outlive a change to it. Null
    // means that the project has no thread with this id.
    const model::ChatThread *lookupThread(AppModel &model, const QUuid &id)
    {
        for (const auto &thread : workspaceWithID(model, m_project.id).threads) {
            if (thread.id == id)
                return &thread;
        }
        return nullptr;
    }

    QString worktreeRoot() const
    {
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/kestrove/TaskSafety/worktrees/"));
    }

    model::Workspace m_project;
};

TEST_F(ForkAndCompareTest, ForkCopiesTheConversationWithFreshEntryIDs)
{
    AppModel &model = startWithConversation(makeFolder(QStringLiteral("plain")));
    ForkAndCompare &forks = model.forkAndCompare();
    QSignalSpy focus(&forks, &ForkAndCompare::focusComposerRequested);
    const model::ChatThread original = source(model);

    const auto whole = forks.forkThread(original.id, m_project.id, std::nullopt, false);
    ASSERT_TRUE(whole);
    const auto &project = workspaceWithID(model, m_project.id);
    ASSERT_EQ(project.threads[0].id, *whole);
    const model::ChatThread &fork = project.threads[0];
    EXPECT_EQ(fork.title, QStringLiteral("Parser work \u2014 fork"));
    // The suffix adds nine bytes in UTF-8: two spaces, three bytes for the dash and four letters.
    EXPECT_EQ(fork.title.toUtf8().size(), QByteArray("Parser work").size() + 9);
    ASSERT_EQ(fork.entries.size(), original.entries.size());
    QSet<QString> ids;
    for (qsizetype i = 0; i < fork.entries.size(); ++i) {
        EXPECT_EQ(fork.entries[i].text, original.entries[i].text);
        EXPECT_NE(fork.entries[i].id, original.entries[i].id);
        ids.insert(fork.entries[i].id);
    }
    // A set drops duplicates, so equal sizes prove that the five new ids also differ from one
    // another.
    EXPECT_EQ(ids.size(), fork.entries.size());
    // Copied: provider, choices, pin, checkpoints (following their entry); not the session.
    EXPECT_EQ(fork.lastProvider, AgentProvider::codex);
    EXPECT_EQ(fork.modelID(AgentProvider::codex), QStringLiteral("gpt-b"));
    EXPECT_EQ(fork.effort(AgentProvider::codex), QStringLiteral("high"));
    EXPECT_EQ(fork.preferredProvider, AgentProvider::codex);
    ASSERT_EQ(fork.checkpoints.size(), 1);
    // A plain copy would still name the source's entry. The id is translated to the entry at the
    // same position, index 2.
    EXPECT_EQ(fork.checkpoints[0].sourceMessageID, fork.entries[2].id);
    EXPECT_FALSE(fork.sessionID(AgentProvider::codex).has_value());
    EXPECT_EQ(fork.workspaceMode, model::TaskWorkspaceMode::shared);
    // Without select nothing moves and nothing is posted.
    EXPECT_EQ(model.selectedThreadID(), original.id);
    EXPECT_EQ(focus.count(), 0);
    // The source is unchanged.
    EXPECT_EQ(source(model), original);

    // Through an entry, selected; forking a fork doubles the suffix.
    const auto partial = forks.forkThread(*whole, m_project.id, fork.entries[1].id, true);
    ASSERT_TRUE(partial);
    const model::ChatThread *second = lookupThread(model, *partial);
    ASSERT_TRUE(second);
    // The named entry is included: index 1 keeps the entries 0 and 1, which makes two.
    EXPECT_EQ(second->entries.size(), 2);
    EXPECT_EQ(second->title, QStringLiteral("Parser work \u2014 fork \u2014 fork"));
    EXPECT_EQ(model.selectedThreadID(), *partial);
    EXPECT_EQ(focus.count(), 1);

    // An unknown entry copies everything; unknown ids give none.
    const auto unknownEntry
        = forks.forkThread(original.id, m_project.id, QStringLiteral("nope"), false);
    EXPECT_EQ(lookupThread(model, *unknownEntry)->entries.size(), 5);
    EXPECT_FALSE(forks.forkThread(QUuid::createUuid(), m_project.id, std::nullopt, false));
}

TEST_F(ForkAndCompareTest, BranchCutsAtTheUserMessageAndSendsWithItsAttachments)
{
    AppModel &model = startWithConversation(makeFolder(QStringLiteral("plain")));
    const model::ChatThread original = source(model);

    // From the assistant's second answer: cut at the second question.
    model.forkAndCompare().branchAndSend(
        original.entries[4].id, QStringLiteral("  second, better \n"), AgentProvider::claude);
    const model::ChatThread branch = workspaceWithID(model, m_project.id).threads[0];
    EXPECT_EQ(branch.title, QStringLiteral("Parser work \u2014 branch"));
    // The entry given is the answer at index 4. The search goes back to the question at 3 and
    // keeps what stands before it, indexes 0 to 2.
    ASSERT_EQ(branch.entries.size(), 3);
    EXPECT_NE(branch.entries[0].id, original.entries[0].id);
    // The checkpoint is left out although its entry at index 2 is among those kept; a whole fork
    // does carry it over.
    EXPECT_TRUE(branch.checkpoints.isEmpty());
    EXPECT_EQ(branch.preferredProvider, AgentProvider::claude);
    EXPECT_EQ(branch.lastProvider, AgentProvider::codex);
    EXPECT_EQ(model.selectedThreadID(), branch.id);

    // The folder is no repository: the turn goes out in the shared folder.
    ASSERT_TRUE(waitUntil([&] { return m_pipeline->sent.size() == 1; }));
    EXPECT_EQ(m_pipeline->sent[0].text, QStringLiteral("second, better"));
    // The files come from the question at index 3, although the branch was started from the
    // answer.
    EXPECT_EQ(m_pipeline->sent[0].attachments, original.entries[3].attachments);
    EXPECT_EQ(m_pipeline->sent[0].key, (ThreadExecutionKey { m_project.id, branch.id }));
    EXPECT_EQ(lookupThread(model, branch.id)->workspaceMode, model::TaskWorkspaceMode::shared);

    // From the first user message: a branch with no entries. No provider keeps the pin.
    model.selectThread(original.id, m_project.id);
    model.forkAndCompare().branchAndSend(
        original.entries[0].id, QStringLiteral("again"), std::nullopt);
    const model::ChatThread &empty = workspaceWithID(model, m_project.id).threads[0];
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_EQ(empty.preferredProvider, AgentProvider::codex);
    ASSERT_TRUE(waitUntil([&] { return m_pipeline->sent.size() == 2; }));
}

TEST_F(ForkAndCompareTest, BranchWithoutAUserMessageBeforeItCreatesNothing)
{
    AppModel &model = startWithConversation(makeFolder(QStringLiteral("plain")));
    // Without its first user message the answer at index 1 has no question before it to go back
    // to.
    model.updateActiveThread(
        [](model::ChatThread &t) { t.entries[0].kind = ChatEntryKind::system; });
    const qsizetype before = workspaceWithID(model, m_project.id).threads.size();
    model.forkAndCompare().branchAndSend(
        source(model).entries[1].id, QStringLiteral("x"), std::nullopt);
    model.forkAndCompare().branchAndSend(
        QStringLiteral("missing"), QStringLiteral("x"), std::nullopt);
    // The entry is a proper question here; what stops the branch is a text that is empty once
    // trimmed.
    model.forkAndCompare().branchAndSend(
        source(model).entries[3].id, QStringLiteral(" \n "), std::nullopt);
    EXPECT_EQ(workspaceWithID(model, m_project.id).threads.size(), before);
}

TEST_F(ForkAndCompareTest, BranchInARepositoryBecomesIsolated)
{
    kestrove::testing::GitTestRepo repo;
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    AppModel &model = startWithConversation(repo.path());
    model.forkAndCompare().branchAndSend(
        source(model).entries[3].id, QStringLiteral("retry"), std::nullopt);
    // The turn goes out once the worktree is ready, so its arrival tells that the mode and folder
    // can be checked. Its key names the branch.
    ASSERT_TRUE(waitUntil([&] { return m_pipeline->sent.size() == 1; }, 30000));
    const model::ChatThread *branch = lookupThread(model, m_pipeline->sent[0].key.threadID);
    ASSERT_TRUE(branch);
    EXPECT_EQ(branch->workspaceMode, model::TaskWorkspaceMode::isolated);
    ASSERT_TRUE(branch->isolatedWorkspacePath);
    EXPECT_TRUE(QFileInfo::exists(*branch->isolatedWorkspacePath + QStringLiteral("/a.txt")));
}

TEST_F(ForkAndCompareTest, CompareMakesTwoIsolatedForksAndSendsThePromptToBoth)
{
    kestrove::testing::GitTestRepo repo;
    repo.write(QStringLiteral("a.txt"), "one\n");
    repo.commitAll(QStringLiteral("first"));
    // The change stays uncommitted: a checkout of the commit alone would still give "one".
    repo.write(QStringLiteral("a.txt"), "one, changed\n");
    m_pipeline->available = { AgentProvider::grok, AgentProvider::codex, AgentProvider::claude };
    AppModel &model = startWithConversation(repo.path());
    // The title now ends in the fork suffix. It is cut off before the provider's name is added, so
    // the forks read "Parser work · Codex" and "Parser work · Grok".
    model.updateActiveThread(
        [](model::ChatThread &t) { t.title += QStringLiteral(" \u2014 fork"); });
    const model::ChatThread original = source(model);
    m_saveCount = 0;

    // Kimi is not available; of the three that are, the first two count.
    model.forkAndCompare().compareNextPrompt(QStringLiteral("  Which parser is faster?\n"),
        { AgentProvider::kimi, AgentProvider::codex, AgentProvider::grok, AgentProvider::claude });

    const auto &threads = workspaceWithID(model, m_project.id).threads;
    ASSERT_EQ(threads.size(), 3);
    // Forks go in front of the list. Codex comes before Grok in the request and is made first, so
    // it stands second, but it is the one that gets selected.
    const model::ChatThread grokFork = threads[0];
    const model::ChatThread codexFork = threads[1];
    EXPECT_EQ(codexFork.title, QStringLiteral("Parser work \u00b7 Codex"));
    EXPECT_EQ(grokFork.title, QStringLiteral("Parser work \u00b7 Grok"));
    EXPECT_EQ(codexFork.preferredProvider, AgentProvider::codex);
    EXPECT_EQ(grokFork.preferredProvider, AgentProvider::grok);
    // Two empty optionals would also be equal, so the id must be shown to exist before the two are
    // compared.
    ASSERT_TRUE(codexFork.comparisonGroupID);
    EXPECT_EQ(codexFork.comparisonGroupID, grokFork.comparisonGroupID);
    EXPECT_EQ(codexFork.checkpoints.size(), 1);
    EXPECT_EQ(model.selectedThreadID(), codexFork.id);
    EXPECT_GE(m_saveCount, 1);
    // The prompt is not added to the source.
    EXPECT_EQ(source(model), original);

    ASSERT_TRUE(waitUntil([&] { return m_pipeline->sent.size() == 2; }, 30000));
    // The order in which the two turns go out is not relied on, so the targets are gathered in a
    // set and compared as one.
    QSet<QUuid> sentTo;
    for (const auto &sent : std::as_const(m_pipeline->sent)) {
        EXPECT_EQ(sent.text, QStringLiteral("Which parser is faster?"));
        EXPECT_TRUE(sent.attachments.isEmpty());
        sentTo.insert(sent.key.threadID);
        const model::ChatThread *fork = lookupThread(model, sent.key.threadID);
        ASSERT_TRUE(fork);
        EXPECT_EQ(fork->workspaceMode, model::TaskWorkspaceMode::isolated);
        ASSERT_TRUE(fork->isolatedWorkspacePath);
        // The folder is built from the root, the project id and the fork's own id, so the two
        // forks cannot share one.
        const QString expected = worktreeRoot() + QLatin1Char('/')
            + m_project.id.toString(QUuid::WithoutBraces).toLower() + QLatin1Char('/')
            + fork->id.toString(QUuid::WithoutBraces).toLower();
        EXPECT_EQ(QDir::cleanPath(*fork->isolatedWorkspacePath), expected);
        // Each worktree carries the project's uncommitted change.
        EXPECT_EQ(readFile(*fork->isolatedWorkspacePath + QStringLiteral("/a.txt")),
            QByteArray("one, changed\n"));
    }
    EXPECT_EQ(sentTo, (QSet<QUuid> { codexFork.id, grokFork.id }));
}

TEST_F(ForkAndCompareTest, CompareNeedsTwoAvailableProvidersAndReportsAWorktreeFailure)
{
    m_pipeline->available = { AgentProvider::codex, AgentProvider::grok };
    AppModel &model = startWithConversation(makeFolder(QStringLiteral("plain")));
    const qsizetype before = workspaceWithID(model, m_project.id).threads.size();

    // Kimi is not available, so one provider is left. The check comes before a fork is created,
    // and the thread count stays the same.
    model.forkAndCompare().compareNextPrompt(
        QStringLiteral("go"), { AgentProvider::codex, AgentProvider::kimi });
    EXPECT_EQ(model.errorMessage(), ForkAndCompare::kChooseTwoProviders);
    EXPECT_EQ(workspaceWithID(model, m_project.id).threads.size(), before);

    // Not a repository: both forks stay with a system entry and no turn.
    model.forkAndCompare().compareNextPrompt(
        QStringLiteral("go"), { AgentProvider::codex, AgentProvider::grok });
    ASSERT_EQ(workspaceWithID(model, m_project.id).threads.size(), before + 2);
    const QUuid first = workspaceWithID(model, m_project.id).threads[0].id;
    // Five copied entries plus the failure note make six. The note arrives from background work,
    // so the count is waited for.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto *fork = lookupThread(model, first);
            return fork && fork->entries.size() == 6;
        },
        30000));
    EXPECT_EQ(lookupThread(model, first)->entries.constLast().text,
        QStringLiteral(
            "Could not create a safe comparison worktree: This project is not a Git repository."));
    EXPECT_EQ(lookupThread(model, first)->entries.constLast().kind, ChatEntryKind::system);
    // The condition never holds, so this lets events run for its full time. A turn sent late would
    // show up before the list is checked.
    waitUntil([] { return false; }, 200);
    EXPECT_TRUE(m_pipeline->sent.isEmpty());
}

// A fork keeps its provider but owns no session with it: the next turn must carry the
// conversation, or the provider starts with no context at all.
TEST(ContinuationRuleTest, ProvidersWithoutASessionGetTheEarlierConversation)
{
    // An assistant or tool entry gets a provider, the other kinds get none. The rule tells by this
    // field whether an agent really took part in the conversation.
    const auto make = [](ChatEntryKind kind, const char *id) {
        model::ChatEntry e;
        e.id = QString::fromUtf8(id);
        e.kind = kind;
        // What an agent said carries its provider.
        if (kind == ChatEntryKind::assistant || kind == ChatEntryKind::tool)
            e.provider = AgentProvider::codex;
        return e;
    };
    model::ChatThread thread = model::ChatThread::create(QStringLiteral("t"));
    // Only this turn's prompt (and a thought before it): nothing to carry.
    thread.entries = { make(ChatEntryKind::thought, "T"), make(ChatEntryKind::user, "U1") };
    EXPECT_FALSE(ContinuationRule::needsContinuation(thread, AgentProvider::codex, true));
    // Hook notes after the prompt do not count either.
    thread.entries.append(make(ChatEntryKind::system, "S"));
    EXPECT_FALSE(ContinuationRule::needsContinuation(thread, AgentProvider::codex, true));

    // A fork: the same provider as before, no session of its own, a conversation before
    // the new prompt. It gets the continuation, without a switch note.
    thread.entries = { make(ChatEntryKind::user, "U1"), make(ChatEntryKind::assistant, "A1"),
        make(ChatEntryKind::user, "U2") };
    thread.lastProvider = AgentProvider::codex;
    EXPECT_TRUE(ContinuationRule::needsContinuation(thread, AgentProvider::codex, true));
    EXPECT_FALSE(ContinuationRule::announcesSwitch(thread, AgentProvider::codex));
    EXPECT_EQ(
        ContinuationRule::continuationSource(thread, AgentProvider::codex), AgentProvider::codex);
    // Only on the first attempt of a run.
    EXPECT_FALSE(ContinuationRule::needsContinuation(thread, AgentProvider::codex, false));

    // Only entries written here before the prompt (an answered status question, a stop):
    // no conversation to carry, whichever provider comes next.
    {
        model::ChatThread local = model::ChatThread::create(QStringLiteral("local"));
        model::ChatEntry answer = make(ChatEntryKind::assistant, "A");
        // Clearing the provider marks the answer as written by the app itself, so there is a reply
        // in the thread but no agent conversation.
        answer.provider.reset();
        local.entries = { make(ChatEntryKind::user, "Q"), answer,
            make(ChatEntryKind::system, "Stopped by you."), make(ChatEntryKind::user, "U") };
        local.lastProvider = AgentProvider::grok;
        EXPECT_FALSE(ContinuationRule::needsContinuation(local, AgentProvider::grok, true));
        // Even a next provider that differs from the last one brings no continuation when nothing
        // was said by an agent.
        EXPECT_FALSE(ContinuationRule::needsContinuation(local, AgentProvider::codex, true));
    }

    // The same provider with its session remembers: nothing to add.
    thread.setSessionID(QStringLiteral("S"), AgentProvider::codex);
    // The conversation is the same as before; the session alone turns the answer from true to
    // false.
    EXPECT_FALSE(ContinuationRule::needsContinuation(thread, AgentProvider::codex, true));
    // Another provider: always, with the switch note.
    EXPECT_TRUE(ContinuationRule::needsContinuation(thread, AgentProvider::grok, true));
    EXPECT_TRUE(ContinuationRule::announcesSwitch(thread, AgentProvider::grok));
    // The source is the provider that held the conversation, codex, not the one about to take
    // over.
    EXPECT_EQ(
        ContinuationRule::continuationSource(thread, AgentProvider::grok), AgentProvider::codex);
}

} // namespace
} // namespace kestrove::engine::testing
