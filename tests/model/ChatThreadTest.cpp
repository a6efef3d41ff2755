/*
 * Pins down how a chat thread changes its own state: session, model and effort values per
 * provider, the queue of prompts, and the clean-up when a thread moves to another project. The
 * fixture swaps the shared clock for a fake one that tests advance by hand, so they can tell which
 * calls renew updatedAt and which leave it alone. The last test needs no clock and covers the
 * entry list, which tracks how many leading rows are still unchanged since a save was given the
 * list.
 */
#include "model/Workspace.h"

#include "model/Uuid.h"
#include "platform/Clock.h"

#include <functional>

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::Clock;
using kestrove::platform::FakeClock;

namespace {
class ChatThreadTest : public ::testing::Test
{
protected:
    // The clock is shared by the whole process, so the previous one is kept and put back in
    // TearDown; otherwise later tests would run on this fake time.
    void SetUp() override
    {
        m_previous = Clock::shared();
        Clock::setShared(m_clock);
    }
    void TearDown() override { Clock::setShared(m_previous); }

    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::shared_ptr<Clock> m_previous;
};

// Uses the given path for both text fields, so a test has just one value to follow.
ChatAttachment attachment(const QString &path)
{
    return ChatAttachment { newUuid(), path, path, ChatAttachmentKind::file, std::nullopt,
        std::nullopt };
}
} // namespace

TEST_F(ChatThreadTest, NewThreadIsEmptyAndDatedNow)
{
    const ChatThread thread = ChatThread::create(QStringLiteral("New chat"));
    EXPECT_FALSE(thread.id.isNull());
    EXPECT_EQ(thread.title, QStringLiteral("New chat"));
    // Exact equality works because the fake clock stands still until a test advances it.
    EXPECT_EQ(thread.createdAt, m_clock->now());
    EXPECT_EQ(thread.updatedAt, m_clock->now());
    // Each of these is an optional that counts as true once it holds a value, so a single filled
    // one fails the check.
    EXPECT_FALSE(thread.sessionId || thread.providerSessionIDs || thread.providerModelIDs
        || thread.providerEfforts || thread.lastProvider || thread.importedSession
        || thread.draftText || thread.comparisonGroupID);
    EXPECT_TRUE(thread.entries.isEmpty() && thread.runs.isEmpty() && thread.checkpoints.isEmpty());
    EXPECT_EQ(thread.workspaceMode, TaskWorkspaceMode::shared);
    EXPECT_FALSE(thread.isPinned || thread.isArchived);

    // The name is the last part of the path, and a new workspace already contains one thread.
    const Workspace workspace = Workspace::create(QStringLiteral("/Users/me/app"));
    EXPECT_EQ(workspace.name, QStringLiteral("app"));
    ASSERT_EQ(workspace.threads.size(), 1);
    EXPECT_EQ(workspace.threads.first().title, QStringLiteral("New task"));
    EXPECT_FALSE(workspace.isPinned);
}

TEST_F(ChatThreadTest, SessionIdsPerProviderWithLegacyGrokField)
{
    ChatThread thread = ChatThread::create(QStringLiteral("t"));
    thread.sessionId = QStringLiteral("legacy");
    // With no entry for grok in the provider map, the lookup falls back to sessionId. Other
    // providers have no such fallback, so codex gives nothing.
    EXPECT_EQ(thread.sessionID(AgentProvider::grok), QStringLiteral("legacy"));
    EXPECT_FALSE(thread.sessionID(AgentProvider::codex));

    const QDateTime before = thread.updatedAt;
    // Time has to move before the call, or an unwanted change of updatedAt would go unnoticed.
    // Storing a session id sets lastProvider but does not renew the date.
    m_clock->advance(5000);
    thread.setSessionID(QStringLiteral("c1"), AgentProvider::codex);
    EXPECT_EQ(thread.sessionId, QStringLiteral("legacy"));
    EXPECT_EQ(thread.lastProvider, AgentProvider::codex);
    EXPECT_EQ(thread.updatedAt, before);
    EXPECT_EQ(thread.sessionID(AgentProvider::codex), QStringLiteral("c1"));
    EXPECT_EQ(
        thread.sessionID(AgentProvider::grok), QStringLiteral("legacy")); // no "grok" entry yet

    // For grok the setter writes both the map and the old field, so the two stay in step; the
    // codex call above left the old field alone.
    thread.setSessionID(QStringLiteral("g2"), AgentProvider::grok);
    EXPECT_EQ(thread.sessionId, QStringLiteral("g2"));
    EXPECT_EQ(thread.providerSessionIDs->value(QStringLiteral("grok")), QStringLiteral("g2"));
    thread.setSessionID(QString(), AgentProvider::kimi);
    // An optional without a value would not equal QString(), so this also shows that an empty id
    // is stored and not treated as a removal.
    EXPECT_EQ(thread.sessionID(AgentProvider::kimi), QString()); // empty text returned as is
}

TEST_F(ChatThreadTest, ModelAndEffortChoices)
{
    ChatThread thread = ChatThread::create(QStringLiteral("t"));
    // One call to each setter and what the getter must return after it. The steps run on the same
    // thread, so each starts from the state the previous one left.
    struct Step
    {
        std::optional<QString> value;
        std::optional<QString> stored;
    };
    // The exact lower-case word default, an empty text and no value each remove the choice, while
    // Default with a capital is stored like any other name. The m steps put a value back so that
    // the next removal has something to remove. The last step removes from an already empty state,
    // and the date must still move.
    const QList<Step> steps = {
        { QStringLiteral("gpt-5"), QStringLiteral("gpt-5") },
        { QStringLiteral("Default"), QStringLiteral("Default") },
        { QStringLiteral("default"), std::nullopt },
        { QStringLiteral("m"), QStringLiteral("m") },
        { QString(), std::nullopt },
        { QStringLiteral("m"), QStringLiteral("m") },
        { std::nullopt, std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto &step : steps) {
        m_clock->advance(1000);
        thread.setModelID(step.value, AgentProvider::codex);
        EXPECT_EQ(thread.modelID(AgentProvider::codex), step.stored);
        EXPECT_EQ(thread.updatedAt, m_clock->now()); // moves forward every time
        // Removing the last entry drops the map itself, so an empty map is not left behind in the
        // optional.
        EXPECT_EQ(thread.providerModelIDs.has_value(), step.stored.has_value());
        thread.setEffort(step.value, AgentProvider::claude);
        EXPECT_EQ(thread.effort(AgentProvider::claude), step.stored);
        EXPECT_EQ(thread.providerEfforts.has_value(), step.stored.has_value());
    }
    // The loop ended with a removal, so the map starts out absent, grows to two entries and keeps
    // just the one for grok.
    thread.setModelID(QStringLiteral("a"), AgentProvider::codex);
    thread.setModelID(QStringLiteral("b"), AgentProvider::grok);
    thread.setModelID(std::nullopt, AgentProvider::codex);
    EXPECT_EQ(thread.providerModelIDs->size(), 1);
}

TEST_F(ChatThreadTest, PrepareForWorkspaceMove)
{
    ChatThread thread = ChatThread::create(QStringLiteral("t"));
    ChatEntry entry;
    entry.id = QStringLiteral("e1");
    // Covers a plain relative path, one that climbs out of the folder and an absolute one. Draft
    // attachments and queued prompts get relative paths as well, because the move has to rewrite
    // all three places.
    entry.attachments = { attachment(QStringLiteral("notes/a.png")),
        attachment(QStringLiteral("../b.txt")), attachment(QStringLiteral("/tmp/c.txt")) };
    thread.entries = { entry };
    thread.draftAttachments = { attachment(QStringLiteral("./d/./e.md")) };
    thread.queuedPrompts = { QueuedPrompt {
        newUuid(), QStringLiteral("q"), { attachment(QStringLiteral("f")) }, {} } };
    // Setting a grok session fills both sessionId and the provider map, so the move has both to
    // clear. It also sets lastProvider, which must survive.
    thread.setSessionID(QStringLiteral("s"), AgentProvider::grok);
    thread.setModelID(QStringLiteral("m"), AgentProvider::codex);
    thread.setEffort(QStringLiteral("high"), AgentProvider::codex);
    // A default-constructed value is enough here, since the check below asks just whether the
    // optional is empty.
    thread.importedSession = ImportedSessionReference {};
    thread.workspaceMode = TaskWorkspaceMode::isolated;
    thread.isolatedWorkspacePath = QStringLiteral("/wt");
    thread.checkpoints = { WorkspaceCheckpoint {} };
    thread.comparisonGroupID = newUuid();
    thread.preferredProvider = AgentProvider::claude;
    thread.draftText = QStringLiteral("draft");
    thread.isPinned = true;
    // Separates the time of the move from the time of creation, so the dates checked at the end
    // can come from the move alone.
    m_clock->advance(60000);

    // The first argument is the folder that relative paths are resolved against, and the second is
    // the name the note gives as the origin. Resolving must happen as part of the move, because
    // notes/a.png would mean a different file in another project folder.
    thread.prepareForWorkspaceMove(
        QStringLiteral("/Users/me/app"), QStringLiteral("app"), QStringLiteral("General"));

    ASSERT_EQ(thread.entries.size(), 2);
    const auto &paths = thread.entries.first().attachments;
    EXPECT_EQ(paths.at(0).path, QStringLiteral("/Users/me/app/notes/a.png"));
    // The .. step is resolved against /Users/me/app and gives /Users/me/b.txt, outside the old
    // project but still the same file.
    EXPECT_EQ(paths.at(1).path, QStringLiteral("/Users/me/b.txt"));
    EXPECT_EQ(paths.at(2).path, QStringLiteral("/tmp/c.txt"));
    EXPECT_EQ(thread.draftAttachments.first().path, QStringLiteral("/Users/me/app/d/e.md"));
    EXPECT_EQ(
        thread.queuedPrompts.first().attachments.first().path, QStringLiteral("/Users/me/app/f"));
    // These values tie the thread to its old session, worktree or comparison, so they are dropped.
    // The model, effort, draft and pin do not depend on the folder and stay.
    EXPECT_FALSE(thread.sessionId || thread.providerSessionIDs || thread.importedSession
        || thread.isolatedWorkspacePath || thread.comparisonGroupID);
    EXPECT_EQ(thread.workspaceMode, TaskWorkspaceMode::shared);
    EXPECT_TRUE(thread.checkpoints.isEmpty());
    EXPECT_EQ(thread.modelID(AgentProvider::codex), QStringLiteral("m"));
    EXPECT_EQ(thread.effort(AgentProvider::codex), QStringLiteral("high"));
    EXPECT_EQ(thread.lastProvider, AgentProvider::grok); // kept
    EXPECT_EQ(thread.preferredProvider, AgentProvider::claude);
    EXPECT_EQ(thread.draftText, QStringLiteral("draft"));
    EXPECT_TRUE(thread.isPinned);

    // The note is appended after the existing entry, which accounts for the size of 2 checked
    // above.
    const ChatEntry &note = thread.entries.last();
    EXPECT_EQ(note.kind, ChatEntryKind::system);
    EXPECT_EQ(note.title, QStringLiteral("Moved to General"));
    EXPECT_EQ(note.text,
        QStringLiteral("Moved from app to General. Future turns start a fresh "
                       "provider session in the new project folder."));
    EXPECT_TRUE(parseUuid(note.id));
    // Entry ids are plain text, so the upper-case form matters when they are compared.
    EXPECT_EQ(note.id, note.id.toUpper());
    EXPECT_FALSE(note.status || note.provider);
    EXPECT_EQ(note.createdAt, m_clock->now());
    EXPECT_EQ(thread.updatedAt, m_clock->now());
}

TEST_F(ChatThreadTest, MoveQueuedPromptToFront)
{
    ChatThread thread = ChatThread::create(QStringLiteral("t"));
    const QUuid a = newUuid(), b = newUuid(), c = newUuid();
    for (const QUuid &id : { a, b, c })
        thread.queuedPrompts.append(QueuedPrompt { id, {}, {}, {} });
    // Reads the queue anew on each call, so it shows the order at that moment.
    const auto order = [&thread] {
        QList<QUuid> ids;
        for (const auto &p : thread.queuedPrompts)
            ids << p.id;
        return ids;
    };
    const QDateTime before = thread.updatedAt;
    m_clock->advance(1000);
    // Moving the prompt that is already first, or an id that is not in the queue, changes neither
    // the order nor the date.
    thread.moveQueuedPromptToFront(a);
    thread.moveQueuedPromptToFront(newUuid());
    EXPECT_EQ(order(), (QList<QUuid> { a, b, c }));
    EXPECT_EQ(thread.updatedAt, before);
    // The other prompts keep their relative order: a, b, c becomes c, a, b. A real move renews
    // updatedAt.
    thread.moveQueuedPromptToFront(c);
    EXPECT_EQ(order(), (QList<QUuid> { c, a, b }));
    EXPECT_EQ(thread.updatedAt, m_clock->now());
}

// A transcript counts the rows each change may have touched since it was handed to a save:
// the rows above the lowest one touched stay unchanged, and a change that may touch any
// row leaves none.
TEST(ChatEntryListHanded, EachChangeLeavesTheRowsAboveTheLowestItMayTouch)
{
    // Rows get the ids 0 to count - 1, matching their index.
    const auto rows = [](int count) {
        QList<ChatEntry> list;
        for (int i = 0; i < count; ++i)
            list.append(ChatEntry { QString::number(i), ChatEntryKind::assistant,
                QStringLiteral("row"), std::nullopt, std::nullopt, std::nullopt, {}, {} });
        return list;
    };
    const ChatEntry added = rows(1).first();
    const struct
    {
        const char *change;
        std::function<void(ChatEntryList &)> apply;
        // How many rows from the start must still count as unchanged, out of the 10 the list
        // begins with.
        qsizetype unchanged;
    } cases[] = {
        { "read only", [](ChatEntryList &e) { (void)std::as_const(e).at(9); }, 10 },
        { "append", [&](ChatEntryList &e) { e.append(added); }, 10 },
        { "last row", [](ChatEntryList &e) { e.last().text += QStringLiteral("x"); }, 9 },
        { "one row", [](ChatEntryList &e) { e[4].status = QStringLiteral("done"); }, 4 },
        { "remove last", [](ChatEntryList &e) { e.removeLast(); }, 9 },
        { "insert", [&](ChatEntryList &e) { e.insert(3, added); }, 3 },
        { "shrink", [](ChatEntryList &e) { e.resize(6); }, 6 },
        { "reserve", [](ChatEntryList &e) { e.reserve(40); }, 10 },
        { "rows said",
            [](ChatEntryList &e) {
                // The callback returns the lowest row it touched, and the count follows that
                // value. A callback that returned too high a row would make changed rows count as
                // unchanged.
                e.editRows([](QList<ChatEntry> &list) {
                    list[7].text.clear();
                    return qsizetype(7);
                });
            },
            7 },
        { "the whole list", [](ChatEntryList &e) { e.edit()[8].text.clear(); }, 0 },
        { "iteration", [](ChatEntryList &e) { e.begin()->text.clear(); }, 0 },
        { "clear", [](ChatEntryList &e) { e.clear(); }, 0 },
    };
    for (const auto &c : cases) {
        ChatEntryList entries(rows(10));
        // Marking starts the count at the full 10 rows. The mark itself must survive each change;
        // just the row count goes down.
        entries.markHanded(42);
        c.apply(entries);
        EXPECT_EQ(entries.handed().mark, 42u) << c.change;
        EXPECT_EQ(entries.handed().unchangedRows, c.unchanged) << c.change;
        // A copy counts from the same mark; a list of its own from none.
        const ChatEntryList copy = entries;
        EXPECT_EQ(copy.handed().unchangedRows, c.unchanged) << c.change;
        // Assignment takes over the state of the new list, so the earlier mark of 42 is gone and 0
        // stands for a list not yet handed over.
        entries = ChatEntryList(rows(10));
        EXPECT_EQ(entries.handed().mark, 0u) << c.change;
    }
}
