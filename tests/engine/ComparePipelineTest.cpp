/*
 * Runs one comparison from end to end, with scripted agents in place of the real runtimes.
 * compareNextPrompt() forks the selected conversation once per provider, and each fork starts its
 * agent in its own worktree. The test waits until both runs are recorded as completed, then reads
 * what the agents received to check the folder, the prompt and the earlier conversation.
 */
#include "PipelineFixture.h"

#include "engine/ForkAndCompare.h"

#include "model/Uuid.h"

#include <QStandardPaths>

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;
using model::ChatEntryKind;

namespace {

// A runtime that answers one prompt with one chunk.
QJsonArray acpAnswer()
{
    // The prompt request is stored under the name "prompt" so that the final result can repeat its
    // id; a fixed id might not match the request that is waiting for it.
    return script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"send": {"jsonrpc": "2.0", "method": "session/update", "params": {"sessionId": "S1", "update":
            {"sessionUpdate": "agent_message_chunk", "content": {"type": "text", "text": "done"}}}}},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "end_turn"}}}
    ])");
}

model::ChatEntry said(ChatEntryKind kind, const QString &text)
{
    model::ChatEntry entry;
    entry.id = model::uuidText(model::newUuid());
    entry.kind = kind;
    entry.text = text;
    entry.provider = model::AgentProvider::grok;
    entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    return entry;
}

} // namespace

class ComparePipelineTest : public PipelineFixture
{
};

TEST_F(ComparePipelineTest, BothForksRunInTheirOwnWorktreeWithTheConversationSoFar)
{
    installAgent(AgentProvider::grok, concat({ acpNewSession(), acpAnswer() }));
    // This script has one more exchange than the other, a config option request between opening
    // the session and the prompt. The steps are played in order, so leaving it out would make the
    // prompt expectation meet the wrong request.
    installAgent(AgentProvider::kimi,
        concat({ acpNewSession(),
            script(R"([{"expect": {"method": "session/set_config_option"}}, {"reply": {}}])"),
            acpAnswer() }));
    AppModel &model = start();
    // A conversation Grok has had so far, with its session.
    model.updateActiveThread([](model::ChatThread &thread) {
        thread.title = QStringLiteral("Parser work");
        thread.entries = { said(
                               ChatEntryKind::user, QStringLiteral("Which parser should we keep?")),
            said(ChatEntryKind::assistant, QStringLiteral("The recursive one, it is simpler.")) };
        thread.setSessionID(QStringLiteral("S0"), AgentProvider::grok);
    });
    const ThreadExecutionKey source = key();

    model.forkAndCompare().compareNextPrompt(
        QStringLiteral("Measure both parsers."), { AgentProvider::grok, AgentProvider::kimi });

    // A new fork goes in front of the list. Grok's is made first and Kimi's second, so the order
    // is Kimi, Grok, source, while the selection stays on the first one made.
    const QList<model::ChatThread> threads = model.workspace(source)->threads;
    ASSERT_EQ(threads.size(), 3);
    EXPECT_EQ(threads[0].title, QStringLiteral("Parser work \u00b7 Kimi"));
    EXPECT_EQ(threads[1].title, QStringLiteral("Parser work \u00b7 Grok"));
    const QUuid grokFork = threads[1].id;
    const QUuid kimiFork = threads[0].id;
    EXPECT_EQ(model.selectedThreadID(), grokFork);

    // The runs are checked for being empty first, because last() on an empty list is not allowed.
    // Both forks are fetched anew on each pass, so a change made in the meantime is seen.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto g = model.thread({ source.workspaceID, grokFork });
            const auto k = model.thread({ source.workspaceID, kimiFork });
            return g && k && !g->runs.isEmpty() && !k->runs.isEmpty()
                && g->runs.last().status == RunRecordStatus::completed
                && k->runs.last().status == RunRecordStatus::completed;
        },
        30000));

    // The expected folder is the worktree root, then the project id, then the thread id, both in
    // lower case and without braces.
    const QString root
        = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
              + QStringLiteral("/kestrove/TaskSafety/worktrees/"))
        + QLatin1Char('/') + source.workspaceID.toString(QUuid::WithoutBraces).toLower()
        + QLatin1Char('/');
    for (const auto &[provider, id] : { std::pair { AgentProvider::grok, grokFork },
             std::pair { AgentProvider::kimi, kimiFork } }) {
        const auto fork = model.thread({ source.workspaceID, id });
        ASSERT_TRUE(fork->isolatedWorkspacePath);
        EXPECT_EQ(*fork->isolatedWorkspacePath, root + id.toString(QUuid::WithoutBraces).toLower());
        const auto received = record(provider);
        QString sessionFolder;
        // The folder is taken from the session/new request the agent really got. If there was
        // none, the string stays empty and the comparison below fails.
        for (const auto &line : received.received) {
            if (line.value(QStringLiteral("method")).toString() == QLatin1String("session/new"))
                sessionFolder = line.value(QStringLiteral("params"))
                                    .toObject()
                                    .value(QStringLiteral("cwd"))
                                    .toString();
        }
        EXPECT_EQ(sessionFolder, *fork->isolatedWorkspacePath);
        // Both runtimes start without a session of their own, so both are handed the
        // conversation along with the new prompt.
        const QString prompt = acpPromptTexts(received).value(0);
        EXPECT_TRUE(prompt.contains(QStringLiteral("Measure both parsers.")))
            << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(QStringLiteral("The recursive one, it is simpler.")))
            << prompt.toStdString();
    }

    // Only the fork that changed provider notes the switch.
    const auto switchNotes = [&](const QUuid &id) {
        int count = 0;
        const QList<model::ChatEntry> entries = model.thread({ source.workspaceID, id })->entries;
        for (const auto &entry : entries) {
            if (entry.kind == ChatEntryKind::system
                && entry.text.startsWith(QStringLiteral("Switched this task from ")))
                ++count;
        }
        return count;
    };
    // The source entries came from Grok, so the Kimi fork is the one that changes.
    EXPECT_EQ(switchNotes(grokFork), 0);
    EXPECT_EQ(switchNotes(kimiFork), 1);
    // The source conversation is untouched.
    EXPECT_EQ(model.thread(source)->entries.size(), 2);
}
