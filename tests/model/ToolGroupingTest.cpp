/*
 * Checks how transcript entries fold into rows: neighbouring tool calls with the same key become
 * one group, while messages and lone calls keep a row each. Tables pin down the key drawn from a
 * call's title and text, the group's status and id, and the one-line summary. The last test
 * follows a growing transcript, where changedItems works out the rows to replace and apply puts
 * them in, and holds the result against a full transcriptItems after each step.
 */
#include "model/ToolGrouping.h"

#include "QtPrinters.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace kestrove::model;

namespace {

ChatEntry tool(const QString &id, std::optional<QString> title,
    std::optional<QString> status = QStringLiteral("completed"), const QString &text = {})
{
    ChatEntry entry;
    entry.id = id;
    entry.kind = ChatEntryKind::tool;
    entry.title = std::move(title);
    entry.status = std::move(status);
    entry.text = text;
    return entry;
}

ChatEntry message(
    const QString &id, ChatEntryKind kind = ChatEntryKind::assistant, const QString &text = {})
{
    ChatEntry entry;
    entry.id = id;
    entry.kind = kind;
    entry.text = text;
    return entry;
}

// Rows as "id" or "id[key]x<count>", for readable comparisons.
QStringList shape(const QList<TranscriptItem> &items)
{
    QStringList rows;
    for (const TranscriptItem &item : items) {
        // group() is null for a row that holds a single entry, and such a row goes by the entry's
        // own id.
        if (const ToolEntryGroup *group = item.group())
            rows.append(QStringLiteral("%1[%2]x%3")
                            .arg(group->id(), group->key)
                            .arg(group->entries.size()));
        else
            rows.append(item.id());
    }
    return rows;
}

// The object is spread over lines with a space before the colon, so finding its command member
// cannot depend on compact JSON.
const QString kCommand = QStringLiteral("{\n  \"command\" : \"ls\"\n}");

} // namespace

TEST(ToolGrouping, FoldsRunsOfLikeToolCalls)
{
    const QList<ChatEntry> entries {
        tool(QStringLiteral("A"), QStringLiteral("web_search")),
        tool(QStringLiteral("B"), QStringLiteral("Web Search")),
        tool(QStringLiteral("C"), QStringLiteral("Search the web for docs")),
        tool(QStringLiteral("D"), QStringLiteral("Read file")),
        message(QStringLiteral("E")),
        tool(QStringLiteral("F"), QStringLiteral("Read file")),
        message(QStringLiteral("G")),
        tool(QStringLiteral("H"), QStringLiteral("git status"), QStringLiteral("completed"),
            kCommand),
        tool(QStringLiteral("I"), QStringLiteral("Run tests"), QStringLiteral("completed"),
            QStringLiteral("{\"command\":null}")),
        tool(QStringLiteral("J"), std::nullopt),
        tool(QStringLiteral("K"), std::nullopt),
        tool(QStringLiteral("L"), QStringLiteral("Edit_File")),
        tool(QStringLiteral("M"), QStringLiteral("apply file change")),
        tool(QStringLiteral("N"), QStringLiteral("View  Image")),
    };
    const auto items = ToolGrouping::transcriptItems(entries);
    EXPECT_EQ(shape(items),
        (QStringList { "tool-group-A[web-search]x3", "D", "E", "F", "G", "tool-group-H[command]x2",
            "tool-group-J[tool:tool]x2", "tool-group-L[file-edit]x2", "N" }));
    const ToolEntryGroup &searches = *items.first().group();
    EXPECT_EQ(
        ToolGrouping::displayTitle(&searches.entries.first()), QStringLiteral("Web searches"));
    // A category's title replaces the call's own, so git status is shown as Terminal commands. A
    // call outside the categories, such as D, keeps its title.
    EXPECT_EQ(ToolGrouping::displayTitle(&items.at(5).group()->entries.first()),
        QStringLiteral("Terminal commands"));
    EXPECT_EQ(ToolGrouping::displayTitle(&items.at(6).group()->entries.first()),
        QStringLiteral("Tool activity"));
    EXPECT_EQ(ToolGrouping::displayTitle(&items.at(7).group()->entries.first()),
        QStringLiteral("File edits"));
    EXPECT_EQ(ToolGrouping::displayTitle(items.at(8).entry()), QStringLiteral("Images viewed"));
    EXPECT_EQ(ToolGrouping::displayTitle(&entries.at(3)), QStringLiteral("Read file"));
    EXPECT_EQ(ToolGrouping::displayTitle(nullptr), QStringLiteral("Tool activity"));
    EXPECT_TRUE(ToolGrouping::transcriptItems({}).isEmpty());
}

TEST(ToolGrouping, KeysAndNormalisedTitles)
{
    // The title's category comes before the text: view_image carries a command yet keys as
    // image-view. The text counts only if it parses as a JSON object with command at its top
    // level, so an escaped c still matches, while an array, a cut-off object and a nested member
    // do not. Other calls get tool: and the normalised title.
    const struct
    {
        std::optional<QString> title;
        QString text;
        QString key;
    } cases[] = {
        { QStringLiteral("WebSearch"), {}, QStringLiteral("web-search") },
        { QStringLiteral("  Web--Search_ now "), {}, QStringLiteral("web-search") },
        { QStringLiteral("view_image"), kCommand, QStringLiteral("image-view") },
        { QStringLiteral("Shell"), kCommand, QStringLiteral("command") },
        { QStringLiteral("Shell"), QStringLiteral("{\"\\u0063ommand\": 1}"),
            QStringLiteral("command") },
        { QStringLiteral("Shell"), QStringLiteral("[\"command\"]"), QStringLiteral("tool:shell") },
        { QStringLiteral("Shell"), QStringLiteral("{\"command\": "), QStringLiteral("tool:shell") },
        { QStringLiteral("Shell"), QStringLiteral("{\"args\": {\"command\": 1}}"),
            QStringLiteral("tool:shell") },
        { QStringLiteral("Read\u00A0\tFILE\u2028x"), {}, QStringLiteral("tool:read file x") },
        { QString(), {}, QStringLiteral("tool:") },
        { std::nullopt, {}, QStringLiteral("tool:tool") },
    };
    for (const auto &c : cases) {
        ChatEntry entry = tool(QStringLiteral("X"), c.title, std::nullopt, c.text);
        EXPECT_EQ(ToolGrouping::key(entry), c.key)
            << c.title.value_or(QStringLiteral("<none>")).toStdString();
    }
    // Underscores, hyphens and the ideographic space U+3000 count as blanks; a run of them becomes
    // one space and the ends are trimmed.
    EXPECT_EQ(ToolGrouping::normalized(QStringLiteral("_a-_ b\u3000\n")), QStringLiteral("a b"));
}

TEST(ToolGrouping, GroupStatusAndIdentity)
{
    // Numbers the entries from 0, so a filled group's id is tool-group-0, after its first entry,
    // while an empty group falls back on its key.
    const auto group = [](std::initializer_list<std::optional<QString>> statuses) {
        ToolEntryGroup g { QStringLiteral("k"), {} };
        int n = 0;
        for (const auto &status : statuses)
            g.entries.append(tool(QString::number(n++), QStringLiteral("t"), status));
        return g;
    };
    EXPECT_EQ(group({}).status(), QStringLiteral("completed"));
    EXPECT_EQ(group({}).id(), QStringLiteral("tool-group-k"));
    // One unfinished call makes the group in_progress, and a missing status counts as unfinished.
    // A failure outranks both, even with a pending call after it.
    EXPECT_EQ(group({ QStringLiteral("completed"), QStringLiteral("pending") }).status(),
        QStringLiteral("in_progress"));
    EXPECT_EQ(group({ QStringLiteral("completed"), std::nullopt }).status(),
        QStringLiteral("in_progress"));
    EXPECT_EQ(
        group({ QStringLiteral("completed"), QStringLiteral("failed"), QStringLiteral("pending") })
            .status(),
        QStringLiteral("failed"));
    EXPECT_EQ(group({ QStringLiteral("completed"), QStringLiteral("completed") }).status(),
        QStringLiteral("completed"));
    EXPECT_EQ(group({ QStringLiteral("completed"), QStringLiteral("completed") }).id(),
        QStringLiteral("tool-group-0"));
}

TEST(ToolGrouping, Summaries)
{
    // A query wins over a path, and a number is passed over as no usable value. Without a usable
    // member the first non-empty line is taken, and a line of spaces counts as one. Longer results
    // are cut to kSummaryLength with the ellipsis included: in the padded case, 23 characters of
    // JSON, kSummaryLength - 24 of padding and the ellipsis.
    const struct
    {
        QString text;
        std::optional<QString> title;
        QString summary;
    } cases[] = {
        { QStringLiteral("{\"path\":\"p\",\"query\":\"q\"}"), {}, QStringLiteral("q") },
        { QStringLiteral("{\"query\":\"\",\"command\":7,\"file\":\"f\"}"), {},
            QStringLiteral("f") },
        { QStringLiteral("{\n  \"other\" : 1\n}"), {}, QStringLiteral("{") },
        { QStringLiteral("\n\n   \nsecond"), {}, QStringLiteral("   ") },
        { QStringLiteral("[1]"), {}, QStringLiteral("[1]") },
        { QString(), QStringLiteral("Fetch"), QStringLiteral("Fetch") },
        { QString(), std::nullopt, QStringLiteral("Tool activity") },
        // A host's megabytes cost what an ordinary line does: cut, and not read as JSON.
        { QString(3 << 20, QLatin1Char('x')), {},
            QString(ToolGrouping::kSummaryLength - 1, QLatin1Char('x')) + QStringLiteral("…") },
        { QStringLiteral("{\"command\":\"") + QString(5000, QLatin1Char('c'))
                + QStringLiteral("\"}"),
            {}, QString(ToolGrouping::kSummaryLength - 1, QLatin1Char('c')) + QStringLiteral("…") },
        { QStringLiteral("{\"command\":\"ls\",\"pad\":\"")
                + QString(ToolGrouping::kLongestParsedInput, QLatin1Char('p'))
                + QStringLiteral("\"}"),
            {},
            QStringLiteral("{\"command\":\"ls\",\"pad\":\"")
                + QString(ToolGrouping::kSummaryLength - 24, QLatin1Char('p'))
                + QStringLiteral("…") },
        { QString(ToolGrouping::kSummaryLength, QLatin1Char('y')), {},
            QString(ToolGrouping::kSummaryLength, QLatin1Char('y')) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToolGrouping::summary(tool(QStringLiteral("X"), c.title, std::nullopt, c.text)),
            c.summary)
            << c.text.toStdString();
}

TEST(ToolGrouping, IncrementalChangesEqualAFullGrouping)
{
    // A streamed transcript: each step appends entries or replaces the last one, and the
    // rows kept up by changes always equal a grouping from scratch.
    QRandomGenerator random(16);
    const QString titles[]
        = { QStringLiteral("web_search"), QStringLiteral("Read file"), QStringLiteral("Shell") };
    // A pick of 0 to 2 is a tool call with that title, 3 a user message, 4 or 5 an assistant
    // message. With half the picks being tools of three kinds, groups form, grow and break often.
    auto randomEntry = [&](int n) {
        const int pick = random.bounded(6);
        if (pick >= 3)
            return message(QStringLiteral("m%1").arg(n),
                pick == 3 ? ChatEntryKind::user : ChatEntryKind::assistant);
        return tool(QStringLiteral("t%1").arg(n), titles[pick],
            random.bounded(2) ? QStringLiteral("completed") : QStringLiteral("pending"),
            pick == 2 ? kCommand : QString());
    };
    QList<ChatEntry> entries;
    QList<TranscriptItem> items;
    for (int step = 0; step < 600; ++step) {
        // The old count must be taken before entries changes. With 5 entries, an append has 5 as
        // its first changed index and a replaced last entry has 4.
        const qsizetype before = entries.size();
        qsizetype firstChanged = before;
        if (!entries.isEmpty() && random.bounded(2)) {
            entries.last() = randomEntry(step);
            firstChanged = before - 1;
        } else {
            for (int added = random.bounded(1, 4); added > 0; --added)
                entries.append(randomEntry(step * 10 + added));
        }
        ToolGrouping::apply(
            items, ToolGrouping::changedItems(items, before, entries, firstChanged));
        // Each step builds on the rows of the one before, so the test stops at the first
        // difference.
        ASSERT_EQ(items, ToolGrouping::transcriptItems(entries)) << "step " << step;
    }
    // Appending to a growing group replaces only that group's row.
    QList<ChatEntry> searches { message(QStringLiteral("u"), ChatEntryKind::user),
        tool(QStringLiteral("a"), titles[0]), tool(QStringLiteral("b"), titles[0]) };
    const auto grouped = ToolGrouping::transcriptItems(searches);
    searches.append(tool(QStringLiteral("c"), titles[0]));
    // The three old entries make two rows, the message at 0 and the group of a and b at 1. Entry
    // c, at index 3, joins that group, so the change starts at row 1 and carries the whole group
    // again.
    const auto change = ToolGrouping::changedItems(grouped, 3, searches, 3);
    EXPECT_EQ(change.firstItem, 1);
    EXPECT_EQ(shape(change.items), QStringList { "tool-group-a[web-search]x3" });
}
