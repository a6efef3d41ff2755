/*
 * Feeds literal session updates to SessionUpdateMerge and checks the chat entries, changes and
 * plans that come out. The entry list belongs to the test and is passed by reference, so calls
 * within one test build on each other: a later chunk or tool update finds the entry that an
 * earlier call appended. The returned change tells whether an entry was appended, changed or left
 * alone, and at which index. Kinds and plans are worked out from a single update with no list
 * involved.
 */
#include "engine/SessionUpdateMerge.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::engine;
using model::ChatEntryKind;
using Change = SessionUpdateMerge::EntryChange;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object. A typo in
// a literal therefore acts like {} and does not fail here.
QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A fixed time passed in by the caller, so createdAt can be compared exactly.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

Change text(QList<model::ChatEntry> &entries, const char *update,
    ChatEntryKind kind = ChatEntryKind::assistant)
{
    return SessionUpdateMerge::upsertText(entries, jsonObject(update), kind,
        QStringLiteral("FALLBACK"), model::AgentProvider::codex, kNow);
}

} // namespace

TEST(SessionUpdateMergeTest, KindsAreReadFromTheUpdate)
{
    using K = SessionUpdateMerge::UpdateKind;
    // Both tool updates share one kind because upsertTool() creates and updates alike. An unknown
    // name is `other`, while a name that is missing or not a string is `invalid`.
    const std::pair<const char *, K> cases[] = {
        { R"({"sessionUpdate": "agent_message_chunk"})", K::agentMessage },
        { R"({"sessionUpdate": "agent_thought_chunk"})", K::agentThought },
        { R"({"sessionUpdate": "user_message_chunk"})", K::userMessage },
        { R"({"sessionUpdate": "tool_call"})", K::toolCall },
        { R"({"sessionUpdate": "tool_call_update"})", K::toolCall },
        { R"({"sessionUpdate": "plan"})", K::plan },
        { R"({"sessionUpdate": "available_commands_update"})", K::other },
        { R"({"sessionUpdate": 3})", K::invalid },
        { R"({})", K::invalid },
    };
    for (const auto &[update, kind] : cases)
        EXPECT_EQ(SessionUpdateMerge::kindOf(jsonObject(update)), kind) << update;
}

TEST(SessionUpdateMergeTest, ChunksWithoutIdsCollectInTheFallbackEntry)
{
    QList<model::ChatEntry> entries;
    EXPECT_EQ(
        text(entries, R"({"content": {"text": "Hel"}})"), (Change { Change::Type::appended, 0 }));
    EXPECT_EQ(
        text(entries, R"({"content": {"text": "lo "}})"), (Change { Change::Type::changed, 0 }));
    EXPECT_EQ(
        text(entries, R"({"content": {"text": "there"}})"), (Change { Change::Type::changed, 0 }));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].id, QStringLiteral("FALLBACK"));
    // "Hel", "lo " and "there" are joined as they come. Trimming a chunk would lose the space that
    // ends the second one.
    EXPECT_EQ(entries[0].text, QStringLiteral("Hello there"));
    EXPECT_EQ(entries[0].kind, ChatEntryKind::assistant);
    EXPECT_EQ(entries[0].provider, model::AgentProvider::codex);
    EXPECT_EQ(entries[0].createdAt, kNow);
}

TEST(SessionUpdateMergeTest, MessageIdsSeparateEntriesAndKeepTheFirstKind)
{
    QList<model::ChatEntry> entries;
    text(entries, R"({"messageId": "a", "content": {"text": "one"}})");
    text(entries, R"({"messageId": "b", "content": {"text": "two"}})");
    ASSERT_EQ(entries.size(), 2);
    // A thought with the id of an answer joins the answer, which stays an answer.
    EXPECT_EQ(
        text(entries, R"({"messageId": "a", "content": {"text": "+"}})", ChatEntryKind::thought),
        (Change { Change::Type::changed, 0 }));
    // Entry "b" was added in between, so the target is found by its id and not by being the last
    // entry.
    EXPECT_EQ(entries[0].text, QStringLiteral("one+"));
    EXPECT_EQ(entries[0].kind, ChatEntryKind::assistant);
}

TEST(SessionUpdateMergeTest, EmptyOrMalformedTextChangesNothing)
{
    QList<model::ChatEntry> entries;
    // Covers an empty string, content that is not an object, a text that is a number, and no
    // content at all. A default Change stands for "nothing happened".
    for (const char *update : { R"({"content": {"text": ""}})", R"({"content": "x"})",
             R"({"content": {"text": 5}})", R"({})" })
        EXPECT_EQ(text(entries, update), Change {}) << update;
    EXPECT_TRUE(entries.isEmpty());
}

TEST(SessionUpdateMergeTest, ToolCallUpdatesKeepWhatTheyDoNotCarry)
{
    QList<model::ChatEntry> entries;
    SessionUpdateMerge::upsertTool(entries, jsonObject(R"({"toolCallId": "t1", "title": "Run tests",
        "status": "pending", "rawInput": {"b": 1, "a": "x"}})"),
        model::AgentProvider::grok, kNow);
    // Copied before the next call changes the entry, to compare with afterwards. The input is
    // written with "b" first, yet the text must list "a" first and span several lines.
    const QString input = entries[0].text;
    EXPECT_TRUE(input.contains(QStringLiteral("\"a\"")));
    EXPECT_LT(input.indexOf(QStringLiteral("\"a\"")), input.indexOf(QStringLiteral("\"b\"")));
    EXPECT_TRUE(input.contains(QLatin1Char('\n')));

    const Change change = SessionUpdateMerge::upsertTool(entries,
        jsonObject(R"({"toolCallId": "t1", "status": "completed"})"), model::AgentProvider::grok,
        kNow);
    EXPECT_EQ(change, (Change { Change::Type::changed, 0 }));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].kind, ChatEntryKind::tool);
    EXPECT_EQ(entries[0].status, QStringLiteral("completed"));
    EXPECT_EQ(entries[0].title, QStringLiteral("Run tests"));
    EXPECT_EQ(entries[0].text, input);
}

TEST(SessionUpdateMergeTest, NewToolEntriesGetDefaults)
{
    QList<model::ChatEntry> entries;
    // Raw input that is a plain string gives no text, and a missing provider is accepted.
    SessionUpdateMerge::upsertTool(
        entries, jsonObject(R"({"toolCallId": "t2", "rawInput": "ls"})"), std::nullopt, kNow);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].title, QStringLiteral("Using a tool"));
    EXPECT_EQ(entries[0].status, QStringLiteral("pending"));
    EXPECT_EQ(entries[0].text, QString());
    // Without a toolCallId there is nothing to match or create, so the title alone has no effect.
    EXPECT_EQ(SessionUpdateMerge::upsertTool(
                  entries, jsonObject(R"({"title": "x"})"), std::nullopt, kNow),
        Change {});
}

TEST(SessionUpdateMergeTest, PlanEntriesGetDefaultsByPosition)
{
    const auto plan = SessionUpdateMerge::planFrom(jsonObject(R"({"entries": [
        {"id": "p", "content": "Read", "status": "completed", "priority": "high"}, {}]})"));
    ASSERT_EQ(plan.size(), 2);
    EXPECT_EQ(plan[0], (model::PlanEntry { "p", "Read", "completed", "high" }));
    // The number in the default id is the zero-based position: the empty object is at index 1 and
    // becomes "plan-1".
    EXPECT_EQ(plan[1], (model::PlanEntry { "plan-1", "Task", "pending", "medium" }));
    EXPECT_TRUE(SessionUpdateMerge::planFrom(jsonObject(R"({})")).isEmpty());
    EXPECT_TRUE(SessionUpdateMerge::planFrom(jsonObject(R"({"entries": {}})")).isEmpty());
}

TEST(SessionUpdateMergeTest, PlanListsHoldingAnythingButObjectsGiveAnEmptyPlan)
{
    // One wrong element drops the whole list. In the second case the valid "Read" entry is lost as
    // well because 7 follows it.
    for (const char *update :
        { R"({"entries": ["Read the code"]})", R"({"entries": [{"content": "Read"}, 7]})",
            R"({"entries": [null]})", R"({"entries": [[{"content": "nested"}]]})" }) {
        SCOPED_TRACE(update);
        EXPECT_TRUE(SessionUpdateMerge::planFrom(jsonObject(update)).isEmpty());
    }
}
