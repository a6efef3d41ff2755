#include "ui/palette/CommandPaletteSearch.h"
#include "ui/common/SearchFolding.h"

#include "model/Uuid.h"
#include "model/WorkspaceStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using kestrove::ui::palette::SearchFolding;
namespace search = kestrove::ui::palette::CommandPaletteSearch;

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

QString letters(int count, char base = 'a')
{
    QString text;
    for (int i = 0; i < count; ++i)
        text.append(QChar(base + i % 20));
    return text;
}

} // namespace

TEST(CommandPaletteSnippet, CutsAroundTheFirstHitInCharacters)
{
    struct Case
    {
        const char *name;
        QString text;
        QString query;
        QString expected;
    };
    const QString before100 = letters(100);
    const QString after = QStringLiteral(" ") + letters(200);
    const QString hit100 = before100 + QStringLiteral("NEEDLE") + after;
    const QString body300 = letters(10) + QStringLiteral("needle") + letters(284);
    const Case cases[] = {
        { "hit 100 in", hit100, QStringLiteral("needle"),
            kEllipsis + hit100.mid(55, 160) + kEllipsis },
        { "hit within 45", body300, QStringLiteral("needle"), body300.left(160) + kEllipsis },
        { "short text whole", QStringLiteral("a needle here"), QStringLiteral("needle"),
            QStringLiteral("a needle here") },
        { "no hit: first 150, no ellipsis", letters(300), QStringLiteral("zzz"), letters(150) },
        { "white space collapsed first", QStringLiteral("one  two\n\nthree"),
            QStringLiteral("two  three"), QStringLiteral("one two three") },
        { "diacritics ignored", QStringLiteral("un caf\u00e9 noir"), QStringLiteral("CAFE"),
            QStringLiteral("un caf\u00e9 noir") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(search::snippet(c.text, c.query), c.expected) << c.name;
}

// Plain ASCII is cut around the hit straight from the text: the excerpt is the one the
// same text gives with a character of another script far past the cut, which is cut from
// the text collapsed and folded whole.
TEST(CommandPaletteSnippet, PlainTextIsCutAsAnyText)
{
    struct Case
    {
        const char *name;
        QString text;
        QString query;
    };
    // Runs of white space, then enough letters that no cut reaches the text's end.
    const QString runs = QStringLiteral("a\t\tb\r\n\r\nc \v\f d  ").repeated(12);
    const QString tail = runs + letters(300);
    const Case cases[] = {
        { "white space runs before the hit", runs + QStringLiteral("Needle") + tail,
            QStringLiteral("needle") },
        { "query across a collapsed run", runs + QStringLiteral("alpha\n\n  beta") + tail,
            QStringLiteral("alpha beta") },
        { "query with two spaces", runs + QStringLiteral("alpha  beta") + tail,
            QStringLiteral("alpha  beta") },
        { "hit first", QStringLiteral("NEEDLE") + tail, QStringLiteral("needle") },
        { "no hit", runs + tail, QStringLiteral("needle") },
        { "accented query", runs + QStringLiteral("cafe") + tail, QStringLiteral("caf\u00e9") },
    };
    const QString farPast = letters(400) + QStringLiteral(" \u00e9");
    for (const Case &c : cases) {
        const QString plain = search::snippet(c.text, c.query);
        EXPECT_EQ(plain, search::snippet(c.text + farPast, c.query)) << c.name;
        EXPECT_FALSE(plain.isEmpty()) << c.name;
    }
}

TEST(CommandPaletteSnippet, CountsUserPerceivedCharacters)
{
    // 50 flags (two code points, four UTF-16 units each) before the hit: 5 are dropped.
    QString flags;
    for (int i = 0; i < 50; ++i)
        flags += QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString text = flags + QStringLiteral("needle");
    const QString excerpt = search::snippet(text, QStringLiteral("needle"));
    EXPECT_EQ(excerpt, kEllipsis + text.mid(5 * 4));
}

TEST(CommandPaletteSearchFolding, CaseFoldsUnderTheLocaleAndKeepsAccents)
{
    SearchFolding folding;
    const QString needle = folding.fold(QStringLiteral("NeEdLe"));
    EXPECT_TRUE(search::contains(QStringLiteral("a NEEDLE in"), needle, folding));
    EXPECT_FALSE(search::contains(
        QStringLiteral("un caf\u00e9"), folding.fold(QStringLiteral("cafe")), folding));
    EXPECT_TRUE(search::contains(
        QStringLiteral("UN CAF\u00c9"), folding.fold(QStringLiteral("caf\u00e9")), folding));
}

TEST(CommandPaletteSearchFolding, KeepsAFoldUntilTheTextChanges)
{
    SearchFolding folding;
    QString text = QStringLiteral("Alpha");
    EXPECT_EQ(folding.cached(text), QStringLiteral("alpha"));
    const QString copy = text;
    EXPECT_EQ(folding.cached(copy), QStringLiteral("alpha"));
    EXPECT_EQ(folding.size(), 1);
    text.append(QStringLiteral(" BETA")); // detaches from the cached storage
    EXPECT_EQ(folding.cached(text), QStringLiteral("alpha beta"));
}

TEST(CommandPaletteSearchFolding, FoldedTitlesFindWhatEachTitleFoldedFinds)
{
    SearchFolding folding;
    kestrove::model::Workspace workspace
        = kestrove::model::Workspace::create(QStringLiteral("/tmp/Kestrove Caf\u00e9"));
    workspace.threads.clear();
    for (const char *title :
        { "Parse the INPUT", "", "inp", "ut", "input", "PAR", "a b", "\u00c9t\u00e9 parse" })
        workspace.threads.append(kestrove::model::ChatThread::create(QString::fromUtf8(title)));
    const QStringList queries
        = { QStringLiteral("input"), QStringLiteral("par"), QStringLiteral("put"),
              QStringLiteral("tpar"), QStringLiteral("b"), QStringLiteral("\u00e9t"),
              QStringLiteral("e"), QStringLiteral("inpu"), QStringLiteral("zz") };
    const auto check = [&] {
        const SearchFolding::FoldedNames &names = folding.names(workspace);
        ASSERT_EQ(names.updated.size(), workspace.threads.size());
        QList<int> hits;
        for (const QString &query : queries) {
            const QString folded = folding.fold(query);
            QList<int> expected;
            for (int t = 0; t < workspace.threads.size(); ++t) {
                if (search::contains(workspace.threads.at(t).title, folded, folding))
                    expected.append(t);
            }
            names.titleHits(folded, hits);
            // As vectors: Qt 6.4 compares two empty lists by handing memcmp null pointers.
            EXPECT_EQ(std::vector<int>(hits.cbegin(), hits.cend()),
                std::vector<int>(expected.cbegin(), expected.cend()))
                << query.toStdString();
            EXPECT_EQ(
                names.name.contains(folded), search::contains(workspace.name, folded, folding))
                << query.toStdString();
        }
    };
    check();
    // An edit of a title or of the name is seen at once.
    workspace.threads[2].title = QStringLiteral("input PAR");
    workspace.name = QStringLiteral("Inputs");
    check();
}

template <qsizetype N> QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1); // NULs included
}

TEST(CommandPaletteSearchFolding, FindsWhatAPlainScanFinds)
{
    // Folded texts: entries end in NUL, letters of other scripts are several bytes.
    const QByteArray text = bytes("the quick fox\0qua quo quokka\0")
        + QStringLiteral("ärger größe ÄRGER").toUtf8() + bytes("\0zz\0xyzq");
    const QByteArray needles[] = { bytes("t"), bytes("the"), bytes("quo"), bytes("quok"),
        bytes("quokka"), bytes("qua q"), bytes("zz"), bytes("q"), bytes("xyzq"), bytes("yzq"),
        bytes("\0q"), QStringLiteral("größe").toUtf8(), QStringLiteral("ä").toUtf8(), bytes("r\0"),
        bytes("absent"), bytes("zzz"), bytes("quokkas"), bytes("kka\0") };
    for (const QByteArray &needle : needles) {
        for (qsizetype from = 0; from <= text.size(); ++from) {
            for (qsizetype to : { text.size(), text.size() - 1, from + needle.size(), from + 3 }) {
                if (to < from || to > text.size())
                    continue;
                const qsizetype plain = text.left(to).indexOf(needle, from);
                ASSERT_EQ(SearchFolding::find(text.constData(), from, to, needle), plain)
                    << needle.toHex().constData() << " in [" << from << ", " << to << ")";
            }
        }
    }
}

TEST(CommandPaletteSearchFolding, TypingOnNarrowsToEarlierHitsWithoutLosingAny)
{
    using namespace kestrove::model;
    Workspace workspace = Workspace::create(QStringLiteral("/tmp/project"));
    ChatThread thread = ChatThread::create(QStringLiteral("t"));
    QList<ChatEntry> entries;
    const QStringList texts { QStringLiteral("needle"), QStringLiteral("nee"),
        QStringLiteral("NEEDLES"), QStringLiteral("haystack"),
        QStringLiteral("a needle and a needle") };
    for (int i = 0; i < texts.size(); ++i) {
        ChatEntry entry;
        entry.id = QString::number(i);
        entry.kind = ChatEntryKind::user;
        entry.text = texts.at(i);
        entry.createdAt = QDateTime::currentDateTimeUtc().addSecs(i);
        entries.append(entry);
    }
    thread.entries = entries;
    workspace.threads = { thread };
    const QList<Workspace> workspaces { workspace };
    SearchFolding shared;
    auto idsOf = [](const QList<kestrove::ui::palette::CommandPaletteSearchMatch> &matches) {
        QStringList ids;
        for (const auto &match : matches)
            ids.append(match.entryID.value_or(QString()));
        return ids;
    };
    for (const char *query : { "n", "ne", "nee", "needle", "needles", "nee", "e" }) {
        const QString q = QString::fromLatin1(query);
        EXPECT_EQ(idsOf(search::matches(workspaces, q, 48, &shared)),
            idsOf(search::matches(workspaces, q, 48)))
            << query;
    }
}

TEST(CommandPaletteSearchFolding, ConversationsSearchedTogetherFindWhatAScanFinds)
{
    using namespace kestrove::model;
    // Enough conversations to spread over the search threads; two share one id (as a
    // damaged list or a hostile host could have), with different texts.
    QList<Workspace> workspaces;
    QStringList words { QStringLiteral("cache"), QStringLiteral("Caché"), QStringLiteral("layer"),
        QStringLiteral("refactor"), QStringLiteral("REFACTORING"), QStringLiteral("ref") };
    int serial = 0;
    const QUuid shared = QUuid::createUuid();
    for (int w = 0; w < 4; ++w) {
        Workspace workspace = Workspace::create(QStringLiteral("/tmp/project-%1").arg(w));
        for (int t = 0; t < 16; ++t) {
            ChatThread thread = ChatThread::create(QStringLiteral("t"));
            if (t == 0 && w < 2)
                thread.id = shared;
            QList<ChatEntry> entries;
            for (int e = 0; e < 30; ++e) {
                ChatEntry entry;
                entry.id = QString::number(serial++);
                entry.kind = ChatEntryKind::user;
                entry.text = words.at((e * 7 + t + w) % words.size()) + QLatin1Char(' ')
                    + words.at((e + t * 3) % words.size());
                entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000 + serial, Qt::UTC);
                entries.append(entry);
            }
            thread.entries = entries;
            workspace.threads.append(thread);
        }
        workspaces.append(workspace);
    }
    SearchFolding folding;
    for (const char *query :
        { "r", "re", "ref", "refactor", "refactori", "cach", "caché", "x", "la" }) {
        const QString q = QString::fromUtf8(query);
        QSet<QString> expected;
        for (const auto &workspace : workspaces) {
            for (const auto &thread : workspace.threads) {
                for (const auto &entry : thread.entries.list()) {
                    if (entry.text.toLower().contains(q))
                        expected.insert(entry.id);
                }
            }
        }
        QSet<QString> found;
        for (const auto &match : search::matches(workspaces, q, 100000, &folding)) {
            if (match.entryID)
                found.insert(*match.entryID);
        }
        EXPECT_EQ(found, expected) << query;
    }
}

TEST(CommandPaletteSearchFolding, StoppingAtTheNewestConversationsKeepsTheBestHits)
{
    using namespace kestrove::model;
    // Many equal times across conversations, titles that match too, one project that
    // matches by name, and conversations whose messages are all older than others'.
    QList<Workspace> workspaces;
    const QStringList words { QStringLiteral("cache"), QStringLiteral("layer"),
        QStringLiteral("cold"), QStringLiteral("Cachet"), QStringLiteral("lay") };
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    int serial = 0;
    for (int w = 0; w < 3; ++w) {
        Workspace workspace = Workspace::create(QStringLiteral("/tmp/%1").arg(
            w == 1 ? QStringLiteral("cache-site") : QStringLiteral("p%1").arg(w)));
        for (int t = 0; t < 10; ++t) {
            ChatThread thread = ChatThread::create(
                t % 4 == 0 ? QStringLiteral("Layer cake") : QStringLiteral("t"));
            thread.updatedAt = base.addSecs(60 * ((t * 7 + w) % 5));
            QList<ChatEntry> entries;
            for (int e = 0; e < 20; ++e) {
                ChatEntry entry;
                entry.id = QString::number(serial++);
                entry.kind = e % 3 == 2 ? ChatEntryKind::thought : ChatEntryKind::user;
                entry.text = words.at((e + t + w) % words.size());
                entry.createdAt = base.addSecs(60 * ((e % 5) + (t % 3) * 2 - w));
                entries.append(entry);
            }
            thread.entries = entries;
            workspace.threads.append(thread);
        }
        workspaces.append(workspace);
    }
    SearchFolding folding;
    for (const char *query : { "c", "ca", "cache", "l", "lay", "layer", "cold", "zz" }) {
        const QString q = QString::fromLatin1(query);
        const auto all = search::matches(workspaces, q, 100000);
        for (const int limit : { 1, 3, 10, 48 }) {
            const auto kept = search::matches(workspaces, q, limit, &folding);
            ASSERT_EQ(kept.size(), std::min<qsizetype>(limit, all.size())) << query << " " << limit;
            for (qsizetype i = 0; i < kept.size(); ++i)
                EXPECT_EQ(kept.at(i).id() + kept.at(i).date.toString(),
                    all.at(i).id() + all.at(i).date.toString())
                    << query << " " << limit << " #" << i;
        }
    }
}

namespace {

// One project of `count` conversations of one message each: the oldest says "the rare
// word", every other one "common".
QList<kestrove::model::Workspace> oneRareAmongCommon(int count)
{
    using namespace kestrove::model;
    QList<Workspace> workspaces { Workspace::create(QStringLiteral("/tmp/p")) };
    workspaces[0].threads.clear();
    for (int t = 0; t < count; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("t"));
        ChatEntry entry;
        entry.id = QString::number(t);
        entry.kind = ChatEntryKind::user;
        entry.text = t == 0 ? QStringLiteral("the rare word") : QStringLiteral("common");
        entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000 + t, Qt::UTC);
        thread.entries = QList<ChatEntry> { entry };
        workspaces[0].threads.append(thread);
    }
    return workspaces;
}

} // namespace

TEST(CommandPaletteSearchFolding, ConversationsASearchSkippedAreFoldedAheadInSteps)
{
    const auto workspaces = oneRareAmongCommon(20);
    SearchFolding folding;
    // One hit is wanted: the first wave (the four newest conversations) has it, and the
    // other sixteen wait unfolded, to be folded eight at a time.
    ASSERT_EQ(search::matches(workspaces, QStringLiteral("common"), 1, &folding).size(), 1);
    EXPECT_TRUE(folding.foldAhead(8));
    EXPECT_FALSE(folding.foldAhead(8));
    EXPECT_FALSE(folding.foldAhead(8));
    const auto rare = search::matches(workspaces, QStringLiteral("rare"), 48, &folding);
    ASSERT_EQ(rare.size(), 1);
    EXPECT_EQ(rare.first().entryID, QStringLiteral("0"));
}

// Folding ahead for a time: a turn with no time left still folds one batch, so the turns
// come to an end, and afterwards nothing waits and a search that reads everything finds
// what it would have found.
TEST(CommandPaletteSearchFolding, FoldingAheadForATimeFoldsEveryConversationInTurns)
{
    const auto workspaces = oneRareAmongCommon(40);
    SearchFolding folding;
    ASSERT_EQ(search::matches(workspaces, QStringLiteral("common"), 1, &folding).size(), 1);
    int turns = 0;
    while (folding.foldAheadFor(0))
        ASSERT_LT(++turns, 40);
    EXPECT_FALSE(folding.foldAheadFor(4));
    EXPECT_FALSE(folding.foldAhead(1));
    const auto rare = search::matches(workspaces, QStringLiteral("rare"), 48, &folding);
    ASSERT_EQ(rare.size(), 1);
    EXPECT_EQ(rare.first().entryID, QStringLiteral("0"));
}

// Between keystrokes the folds the last search stopped short of are searched ahead for its
// query, in turns of a few bytes here: every query typed after, extending the last one,
// narrowing to nothing or starting over, finds exactly what a search with nothing kept
// finds, for a short list (which stops at the newest conversations) and a long one.
TEST(CommandPaletteSearchFolding, SearchingAheadBetweenKeystrokesFindsWhatAFullSearchFinds)
{
    using namespace kestrove::model;
    const QStringList words { QStringLiteral("cache"), QStringLiteral("quarter"),
        QStringLiteral("Layer"), QStringLiteral("quota"), QStringLiteral("cachet"),
        QStringLiteral("lay") };
    QList<Workspace> workspaces;
    const QUuid shared = QUuid::createUuid();
    int serial = 0;
    for (int w = 0; w < 3; ++w) {
        Workspace workspace = Workspace::create(QStringLiteral("/tmp/ahead-%1").arg(w));
        for (int t = 0; t < 8; ++t) {
            ChatThread thread = ChatThread::create(QStringLiteral("t"));
            if (t == 1 && w < 2)
                thread.id = shared; // two conversations share one id
            QList<ChatEntry> entries;
            for (int e = 0; e < 12; ++e) {
                ChatEntry entry;
                entry.id = QString::number(serial++);
                entry.kind = ChatEntryKind::user;
                entry.text = words.at((e * 5 + t + w) % words.size()) + QLatin1Char(' ')
                    + words.at((e + t * 2 + w) % words.size());
                entry.createdAt
                    = QDateTime::fromSecsSinceEpoch(1800000000 + t * 100 + w * 7 + e, Qt::UTC);
                entries.append(entry);
            }
            thread.entries = entries;
            workspace.threads.append(thread);
        }
        workspaces.append(workspace);
    }
    const char *const typed[] = { "q", "qu", "quo", "quok", "quokka", "c", "ca", "cac", "cache",
        "caches", "ca", "l", "la", "lay", "layer", "x", "quota", "q" };
    for (const int limit : { 2, 48 }) {
        SearchFolding folding;
        int turns = 0;
        for (const char *query : typed) {
            const QString q = QString::fromLatin1(query);
            EXPECT_EQ(search::matches(workspaces, q, limit, &folding),
                search::matches(workspaces, q, limit))
                << query << " " << limit;
            while (folding.searchAhead(400))
                ++turns;
        }
        EXPECT_GT(turns, 0) << limit;
    }
}

// A walk cut into waves of one conversation, stopped before every wave but the first of
// each call, reads every conversation once, newest first, however often it goes on.
TEST(CommandPaletteSearchFolding, AWalkCutIntoWavesOfOneGoesOnToTheEnd)
{
    using namespace kestrove::model;
    QList<Workspace> workspaces { Workspace::create(QStringLiteral("/tmp/walk")) };
    workspaces[0].threads.clear();
    constexpr int kConversations = 150;
    for (int t = 0; t < kConversations; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("t"));
        ChatEntry entry;
        entry.id = QString::number(t);
        entry.kind = ChatEntryKind::user;
        entry.text = QStringLiteral("needle");
        // Newest in the middle of the list, oldest at its ends.
        entry.createdAt = QDateTime::fromSecsSinceEpoch(
            1800000000 + std::min(t, kConversations - 1 - t) * 2 + t % 2, Qt::UTC);
        thread.entries = QList<ChatEntry> { entry };
        workspaces[0].threads.append(thread);
    }
    SearchFolding folding;
    SearchFolding::NewestFirst walk;
    std::vector<std::pair<qint64, int>> expected;
    for (int t = 0; t < kConversations; ++t) {
        walk.conversations.append({ 0, t });
        walk.newest.append(folding.entries(workspaces[0], workspaces[0].threads.at(t)).newest);
        expected.emplace_back(walk.newest.last(), t);
    }
    std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    for (const auto &[newest, t] : expected)
        walk.order.append(t);
    const QByteArray needle("needle");
    std::vector<int> taken;
    int calls = 0;
    while (!walk.finished() && calls < 10 * kConversations) {
        ++calls;
        bool first = true;
        folding.continueNewestFirst(
            workspaces, needle,
            [&](const SearchFolding::Conversation &c, SearchFolding::FoldedEntries &fold) {
                SearchFolding::find(fold, needle, [&](int, qint64) { taken.push_back(c.thread); });
            },
            [](qint64) { return false; }, [](const SearchFolding::Conversation &) {}, walk,
            [&] { return !std::exchange(first, false); }, 1);
    }
    EXPECT_EQ(calls, kConversations);
    std::vector<int> order;
    for (const auto &[newest, t] : expected)
        order.push_back(t);
    EXPECT_EQ(taken, order);
}

// A search looks its conversations up by their place in the list: every conversation with
// an id, in list order, whether the list was listed ahead in part, in whole or not at all,
// and anew once the list changes.
TEST(CommandPaletteSearchFolding, ConversationsAreFoundByTheirPlaceInTheList)
{
    using namespace kestrove::model;
    QList<Workspace> workspaces { Workspace::create(QStringLiteral("/tmp/a")),
        Workspace::create(QStringLiteral("/tmp/b")), Workspace::create(QStringLiteral("/tmp/c")) };
    for (Workspace &workspace : workspaces)
        workspace.threads.clear();
    for (int t = 0; t < 100; ++t)
        workspaces[0].threads.append(ChatThread::create(QStringLiteral("t")));
    workspaces[2].threads.append(ChatThread::create(QStringLiteral("t")));
    workspaces[2].threads.append(workspaces[0].threads.at(3)); // its id again
    const QUuid repeated = workspaces[0].threads.at(3).id;
    const QUuid last = workspaces[0].threads.at(99).id;
    const QUuid alone = workspaces[2].threads.at(0).id;
    const auto placesOf
        = [](SearchFolding &folding, const QList<Workspace> &list, const QUuid &id) {
              QVarLengthArray<qsizetype, 2> places;
              folding.placesOf(list, id, places);
              return std::vector<qsizetype>(places.begin(), places.end());
          };
    struct Case
    {
        const char *name;
        int listedAhead; // turns of listing ahead of no time: 64 conversations each
    };
    for (const Case &c :
        { Case { "none listed", 0 }, Case { "some listed", 1 }, Case { "all listed", 3 } }) {
        SCOPED_TRACE(c.name);
        SearchFolding folding;
        qsizetype from = 0;
        for (int turn = 0; turn < c.listedAhead && from >= 0; ++turn)
            from = folding.listAhead(workspaces, from, 0);
        EXPECT_EQ(placesOf(folding, workspaces, repeated), (std::vector<qsizetype> { 3, 101 }));
        EXPECT_EQ(placesOf(folding, workspaces, last), (std::vector<qsizetype> { 99 }));
        EXPECT_EQ(placesOf(folding, workspaces, alone), (std::vector<qsizetype> { 100 }));
        EXPECT_TRUE(placesOf(folding, workspaces, QUuid::createUuid()).empty());
        QList<Workspace> changed = workspaces;
        changed[0].threads.removeFirst();
        EXPECT_EQ(placesOf(folding, changed, repeated), (std::vector<qsizetype> { 2, 100 }));
        EXPECT_EQ(placesOf(folding, changed, alone), (std::vector<qsizetype> { 99 }));
    }
}

namespace {
// A stored list whose transcripts stay their stored bytes when loaded: two conversations
// with messages that hold "needle", one without.
QList<kestrove::model::Workspace> storedWorkspaces(
    kestrove::model::WorkspaceStore &store, const QString &project)
{
    using namespace kestrove::model;
    QList<Workspace> list = store.load();
    Workspace workspace = Workspace::create(project);
    workspace.threads.clear();
    for (int t = 0; t < 3; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("Conversation %1").arg(t));
        for (int e = 0; e < 50; ++e) {
            ChatEntry entry;
            entry.id = QStringLiteral("t%1-e%2").arg(t).arg(e);
            entry.kind = e % 2 ? ChatEntryKind::assistant : ChatEntryKind::user;
            entry.text = (t < 2 && e % 10 == 3) ? QStringLiteral("a \"needle\", [here] {%1}").arg(e)
                                                : QStringLiteral("plain text, [nothing] {to see}");
            entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000 + t * 1000 + e, Qt::UTC);
            thread.entries.append(entry);
        }
        workspace.threads.append(thread);
    }
    list.append(workspace);
    store.save(list);
    return store.load();
}

// Takes in what the palette's threads fold and search for `search` while any of it waits,
// for at most 20 s; the batches joined.
int joinWhileWaiting(search::LocalSearch &search, SearchFolding &folding)
{
    QElapsedTimer timer;
    timer.start();
    int batches = 0;
    while (
        (folding.backgroundFoldsWaiting() > 0 || search.joinWaiting()) && timer.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        search.join(1000);
        ++batches;
    }
    return batches;
}
} // namespace

// Each test searches that list as the store loaded it, counting the decodes from there.
class CommandPaletteSearchStored : public ::testing::Test
{
protected:
    QTemporaryDir m_defaults;
    QTemporaryDir m_project;
    kestrove::platform::UserDefaults m_userDefaults { m_defaults.path() };
    kestrove::model::WorkspaceStore m_store { m_userDefaults };
    const QList<kestrove::model::Workspace> m_workspaces
        = storedWorkspaces(m_store, m_project.path());
    const qint64 m_decodes = kestrove::model::StoredEntries::decodeCount();
};

// The first search over a stored history decodes no transcript: the conversations are
// folded from their stored bytes, and a hit's row reads its entry alone.
TEST_F(CommandPaletteSearchStored, StoredTranscriptsAreFoldedFromTheirBytesWithoutBeingDecoded)
{
    using namespace kestrove::model;
    const auto matches = search::matches(m_workspaces, QStringLiteral("needle"), 48);
    EXPECT_EQ(StoredEntries::decodeCount(), m_decodes);
    ASSERT_EQ(matches.size(), 10);
    EXPECT_EQ(*matches.first().entryID, QStringLiteral("t1-e43"));
    EXPECT_EQ(matches.first().detail, QStringLiteral("a \"needle\", [here] {43}"));
    EXPECT_EQ(matches.first().entryKind, ChatEntryKind::assistant);
    for (const auto &workspace : m_workspaces) {
        for (const auto &thread : workspace.threads)
            EXPECT_FALSE(thread.entries.isDecoded()) << thread.title.toStdString();
    }
}

// The palette's own folding folds them on its threads: the first search finds what is
// folded already and the stored conversations join as they are folded.
TEST_F(CommandPaletteSearchStored, ThePalettesFoldingFoldsStoredTranscriptsInTheBackground)
{
    using namespace kestrove::model;

    SearchFolding folding;
    int arrived = 0;
    folding.setBackgroundFolds([&] { ++arrived; });
    const auto first = search::matches(m_workspaces, QStringLiteral("needle"), 48, &folding);
    EXPECT_TRUE(first.isEmpty());
    QElapsedTimer timer;
    timer.start();
    while (folding.backgroundFoldsWaiting() > 0 && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    // Told once per batch that came in, with every conversation listed.
    EXPECT_GE(arrived, 1);
    qsizetype conversations = 0;
    for (const auto &workspace : m_workspaces)
        conversations += workspace.threads.size();
    EXPECT_EQ(folding.takeFolded().size(), conversations);
    const auto later = search::matches(m_workspaces, QStringLiteral("needle"), 48, &folding);
    EXPECT_EQ(later, search::matches(m_workspaces, QStringLiteral("needle"), 48));
    EXPECT_EQ(later.size(), 10);
    EXPECT_EQ(StoredEntries::decodeCount(), m_decodes);
}

// Conversations listed ahead of the first search (as the palette does while it opens) ask
// for no fold and decode nothing; the search then folds them as if unlisted, whether all,
// some or none were listed, and finds what a plain search finds.
TEST_F(CommandPaletteSearchStored, ConversationsListedAheadAreFoldedOnlyOnceSearched)
{
    using namespace kestrove::model;
    const QList<Workspace> &workspaces = m_workspaces;
    const qint64 decodes = m_decodes;
    qsizetype conversations = 0;
    qsizetype stored = 0;
    for (const auto &workspace : workspaces) {
        conversations += workspace.threads.size();
        for (const auto &thread : workspace.threads)
            stored += thread.entries.isStored() && !thread.entries.isDecoded();
    }
    ASSERT_GE(stored, 3);
    const auto plain = search::matches(workspaces, QStringLiteral("needle"), 48);
    ASSERT_EQ(plain.size(), 10);

    for (qsizetype from = 0; from <= conversations; ++from) {
        SCOPED_TRACE(from);
        SearchFolding folding;
        folding.setBackgroundFolds([] {});
        if (from < conversations) {
            EXPECT_EQ(folding.listAhead(workspaces, from, 1000), -1);
        }
        EXPECT_EQ(folding.backgroundFoldsWaiting(), 0);
        search::LocalSearch search(workspaces, QStringLiteral("needle"), 48, folding);
        search.run();
        EXPECT_EQ(folding.backgroundFoldsWaiting(), stored);
        joinWhileWaiting(search, folding);
        EXPECT_EQ(search.matches(), plain);
        EXPECT_EQ(StoredEntries::decodeCount(), decodes);
    }
}

// Past its memory bound a background fold keeps only the best hits a list can show; the
// search kept for the query takes the folds in as they come and ends with exactly what a
// plain search finds, and so does the next query, which folds the trimmed ones again.
TEST_F(CommandPaletteSearchStored, BoundedFoldsJoinTheSearchAsAPlainSearchFindsThem)
{
    using namespace kestrove::model;

    SearchFolding folding;
    folding.setBackgroundFolds([] {});
    // No room for any whole fold: every conversation keeps its best three hits.
    folding.setFoldBudget(1, 3);
    const auto joined = [&](const QString &query) {
        search::LocalSearch search(m_workspaces, query, 3, folding);
        search.run();
        const int batches = joinWhileWaiting(search, folding);
        QCoreApplication::processEvents();
        search.join(1000);
        EXPECT_GE(batches, 1);
        return search.matches();
    };
    for (const QString &query :
        { QStringLiteral("needle"), QStringLiteral("plain"), QStringLiteral("needle") }) {
        SCOPED_TRACE(query.toStdString());
        const auto found = joined(query);
        EXPECT_EQ(found, search::matches(m_workspaces, query, 3));
        EXPECT_EQ(found.size(), 3);
        EXPECT_EQ(folding.foldedBytes(), 0);
    }
    EXPECT_EQ(StoredEntries::decodeCount(), m_decodes);
}

// Within its memory bound a fold is kept whole, and a query after the first searches it
// on the palette's threads: the search finds nothing of it at once, and once its scans
// have joined it holds exactly what a plain search finds, whether the query extends the
// last one, narrows to nothing or starts over.
TEST_F(CommandPaletteSearchStored, WholeFoldsAreSearchedOnThePalettesThreadsForEachQuery)
{
    using namespace kestrove::model;

    SearchFolding folding;
    folding.setBackgroundFolds([] {});
    int scansIn = 0;
    folding.setBackgroundScans([&] { ++scansIn; });
    struct Case
    {
        QString query;
        bool scanned; // some whole fold holds hits for the last query
    };
    const Case cases[] = {
        { QStringLiteral("e"), false }, // the first search folds them all
        { QStringLiteral("ne"), true },
        { QStringLiteral("needle"), true },
        { QStringLiteral("needlex"), true },
        { QStringLiteral("needlexyz"), false }, // no hit for "needlex": none for this
        { QStringLiteral("plain"), true },
        { QStringLiteral("needle"), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        search::LocalSearch search(m_workspaces, c.query, 48, folding);
        search.run();
        EXPECT_EQ(folding.backgroundFoldsWaiting() > 0, c.scanned || scansIn == 0);
        joinWhileWaiting(search, folding);
        QCoreApplication::processEvents();
        search.join(1000);
        EXPECT_EQ(search.matches(), search::matches(m_workspaces, c.query, 48));
        EXPECT_GT(folding.foldedBytes(), 0);
        folding.sweep();
    }
    EXPECT_GE(scansIn, 1);
    EXPECT_EQ(StoredEntries::decodeCount(), m_decodes);
}

namespace {
// The rows a search lists, one a line, for a failure's message.
QString rowsOf(const QList<kestrove::ui::palette::CommandPaletteSearchMatch> &matches)
{
    QStringList rows;
    for (const auto &match : matches)
        rows.append(match.id() + QLatin1Char(' ') + match.date.toString(Qt::ISODateWithMs)
            + QLatin1Char(' ') + match.title + QLatin1Char(' ') + match.detail);
    return rows.join(QLatin1Char('\n'));
}
} // namespace

// Joins of no time at all each take in one fold and walk one wave at least: they go on
// until the search holds exactly what a plain search finds, over enough conversations for
// the walk to take many waves.
TEST(CommandPaletteSearchStoredLong, JoinsOfNoTimeGoOnToWhatAPlainSearchFinds)
{
    using namespace kestrove::model;
    QTemporaryDir defaults;
    QTemporaryDir project;
    kestrove::platform::UserDefaults userDefaults(defaults.path());
    WorkspaceStore store(userDefaults);
    QList<Workspace> list = store.load();
    Workspace workspace = Workspace::create(project.path());
    workspace.threads.clear();
    for (int t = 0; t < 300; ++t) {
        ChatThread thread = ChatThread::create(QStringLiteral("Conversation %1").arg(t));
        for (int e = 0; e < 4; ++e) {
            ChatEntry entry;
            entry.id = QStringLiteral("t%1-e%2").arg(t).arg(e);
            entry.kind = ChatEntryKind::user;
            entry.text = (t % 7 == 2 && e == 1) ? QStringLiteral("a needle %1").arg(t)
                                                : QStringLiteral("plain text %1").arg(t % 5);
            entry.createdAt = QDateTime::fromSecsSinceEpoch(1800000000 + t * 10 + e, Qt::UTC);
            thread.entries.append(entry);
        }
        workspace.threads.append(thread);
    }
    list.append(workspace);
    store.save(list);
    const QList<Workspace> workspaces = store.load();

    for (const qsizetype budget : { qsizetype(1), qsizetype(1) << 40 }) {
        SearchFolding folding;
        folding.setBackgroundFolds([] {});
        folding.setFoldBudget(budget, 3); // all trimmed, or all whole
        for (const char *query : { "e", "needle", "needlex", "plain text 3", "zz", "needle" }) {
            for (const int limit : { 1, 3 }) {
                SCOPED_TRACE(std::string(query) + " " + std::to_string(limit) + " "
                    + std::to_string(budget));
                const QString q = QString::fromLatin1(query);
                search::LocalSearch search(workspaces, q, limit, folding);
                search.run();
                QElapsedTimer timer;
                timer.start();
                do {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                    search.join(0);
                } while ((folding.backgroundFoldsWaiting() > 0 || search.joinWaiting())
                    && timer.elapsed() < 20000);
                const auto found = search.matches();
                const auto plain = search::matches(workspaces, q, limit);
                EXPECT_EQ(found, plain) << rowsOf(found).toStdString() << "\n"
                                        << rowsOf(plain).toStdString();
                folding.sweep();
            }
        }
    }
}
