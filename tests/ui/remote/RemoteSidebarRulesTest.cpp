/*
 * Checks the sidebar's rules as plain functions: search hits and their snippets, the order of
 * projects and tasks, and the words, colours and symbols for each state. Snapshots are built in
 * memory and passed straight in, with no presenter, transport or event loop. The order functions
 * return indexes into the snapshot's lists, so the tests turn them back into names or compare them
 * with indexes sorted here. For the large lists the expected order comes from a stable sort with a
 * simple pairwise comparison, which the faster rules must match exactly.
 */
#include "RemoteSnapshots.h"

#include "platform/DesktopWords.h"
#include "ui/common/SearchFolding.h"
#include "ui/common/SidebarNameOrder.h"
#include "ui/remote/RemoteSidebarRules.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <numeric>

using namespace kestrove::ui::testing;
using kestrove::remote::MacRemoteConnectionState;
using kestrove::remote::MacRemoteRoute;
using kestrove::remote::RemoteSnapshot;
using kestrove::ui::palette::SearchFolding;
namespace rules = kestrove::ui::remote::RemoteSidebarRules;

namespace {

// Turns the indexes given by a rule back into project names. They hold only for the snapshot they
// were computed from, so both must be passed together.
QStringList names(const RemoteSnapshot &snapshot, const QList<int> &order)
{
    QStringList list;
    for (int i : order)
        list << snapshot.workspaces.at(i).name;
    return list;
}

// Keeps just the snippet of each result, in order, so that one comparison covers both the content
// and the sorting.
QStringList snippets(const QList<kestrove::ui::remote::RemoteSidebarSearchResult> &results)
{
    QStringList list;
    for (const auto &r : results)
        list << r.snippet;
    return list;
}

} // namespace

TEST(RemoteSidebarSearch, MessagesTasksAndTheirOrder)
{
    // Four entries hold the word, but only the user's and the assistant's may be found; the tool's
    // and the thought's are skipped. The title matches too, yet gives no hit of its own because
    // the task already has message hits.
    auto older = hostThread(QStringLiteral("Parser work"), 50,
        { hostEntry(QStringLiteral("user"), QStringLiteral("fix the parser please"), 10),
            hostEntry(QStringLiteral("tool"), QStringLiteral("parser tool output"), 11),
            hostEntry(QStringLiteral("thought"), QStringLiteral("parser thinking"), 12),
            hostEntry(QStringLiteral("assistant"), QStringLiteral("The Parser is fixed"), 13) });
    // The title matches whatever its case and the only message does not, so this task gives one
    // task hit, placed by the task's own time of 40.
    auto titled = hostThread(QStringLiteral("Tune the PARSER"), 40,
        { hostEntry(QStringLiteral("user"), QStringLiteral("hello"), 5) });
    // Archived tasks are searched as well. The title does not match, so the hit comes from the
    // message and takes its time of 1.
    auto archived = hostThread(QStringLiteral("Old"), 30);
    archived.isArchived = true;
    archived.entries
        = { hostEntry(QStringLiteral("user"), QStringLiteral("parser in the archive"), 1) };
    // The only entry is a tool's, which does not count. The task is found through the name of its
    // project, "Parser tools", and ranks by its own time of 60.
    auto other = hostThread(QStringLiteral("Unrelated"), 60,
        { hostEntry(QStringLiteral("tool"), QStringLiteral("only a tool says parser"), 14) });
    // "Parser empty" matches by name but holds no task. A project alone gives no hit, so the total
    // stays at five.
    auto snapshot
        = hostSnapshot({ hostProject(QStringLiteral("Atlas"), { older, titled, archived }),
            hostProject(QStringLiteral("Parser tools"), { other }),
            hostProject(QStringLiteral("Parser empty")) });
    SearchFolding folding;

    // The spaces and the line break around the query must be dropped before matching, or nothing
    // here would be found.
    const auto results = rules::searchResults(snapshot, QStringLiteral("  parser\n"), folding);
    // Newest first: the tool-only task matched by its project's name (60), the two messages
    // (13, 10), the titled task (40 sits between), the archived message (1).
    ASSERT_EQ(results.size(), 5);
    EXPECT_EQ(snippets(results),
        (QStringList { QStringLiteral("Task on Studio"), QStringLiteral("Task on Studio"),
            QStringLiteral("The Parser is fixed"), QStringLiteral("fix the parser please"),
            QStringLiteral("parser in the archive") }));
    EXPECT_FALSE(results.at(0).isMessage());
    // A task hit's id is the thread's id with "-task", a message hit's is the thread's id and the
    // entry's. Two messages of one task therefore get different ids and can be told apart as rows.
    EXPECT_EQ(results.at(0).id(snapshot), other.id + QStringLiteral("-task"));
    EXPECT_EQ(results.at(1).id(snapshot), titled.id + QStringLiteral("-task"));
    EXPECT_EQ(results.at(2).id(snapshot), older.id + QLatin1Char('-') + older.entries.at(3).id);
    EXPECT_NE(results.at(2).id(snapshot), results.at(3).id(snapshot));

    // A blank query finds nothing; if it were matched as an empty text, it would be found in
    // everything.
    EXPECT_TRUE(rules::searchResults(snapshot, QStringLiteral(" \n "), folding).isEmpty());
    EXPECT_TRUE(
        rules::searchResults(snapshot, QStringLiteral("nothing like it"), folding).isEmpty());
}

TEST(RemoteSidebarSearch, KeepsTheSixtyNewest)
{
    // The times run from 0 to 69, so keeping the sixty newest leaves 69 down to 10. The first and
    // last snippets show that the oldest ten were cut and not the newest.
    QList<kestrove::remote::RemoteChatEntry> entries;
    for (int i = 0; i < 70; ++i)
        entries.append(hostEntry(QStringLiteral("user"), QStringLiteral("needle %1").arg(i), i));
    auto snapshot = hostSnapshot(
        { hostProject(QStringLiteral("A"), { hostThread(QStringLiteral("t"), 100, entries) }) });
    SearchFolding folding;
    const auto results = rules::searchResults(snapshot, QStringLiteral("needle"), folding);
    ASSERT_EQ(results.size(), 60);
    EXPECT_EQ(results.first().snippet, QStringLiteral("needle 69"));
    EXPECT_EQ(results.last().snippet, QStringLiteral("needle 10"));
}

TEST(RemoteSidebarSearch, ATaskWhoseOldMessageMatchesGetsNoTaskHit)
{
    // 60 newer message hits fill the list; the titled task's only match is an old message, so
    // it must not come back as a (newer) task hit.
    QList<kestrove::remote::RemoteChatEntry> entries;
    for (int i = 0; i < 60; ++i)
        entries.append(hostEntry(QStringLiteral("user"), QStringLiteral("needle"), 100 + i));
    // Its old message, at time 1, is the sixty-first match and falls off the list. Whether a task
    // has a matching message must be settled before that cut; otherwise the title would count as
    // the only match and come first with its time of 500.
    auto titled = hostThread(QStringLiteral("needle task"), 500,
        { hostEntry(QStringLiteral("user"), QStringLiteral("needle old"), 1) });
    auto snapshot = hostSnapshot({ hostProject(
        QStringLiteral("A"), { hostThread(QStringLiteral("t"), 200, entries), titled }) });
    SearchFolding folding;
    const auto results = rules::searchResults(snapshot, QStringLiteral("needle"), folding);
    ASSERT_EQ(results.size(), 60);
    for (const auto &r : results)
        EXPECT_TRUE(r.isMessage());
    EXPECT_FALSE(snippets(results).contains(QStringLiteral("needle old")));
}

TEST(RemoteSidebarSearch, SnippetWindow)
{
    // 42 characters is the most text kept in front of a match. The first two cases sit on either
    // side of that limit: with 42 nothing is cut, with 43 the first one gives way to an ellipsis.
    const QString before42 = QString(42, QLatin1Char('x'));
    struct Case
    {
        QString text;
        QString query;
        QString snippet;
    };
    // Long enough to pass both length limits. Without a match the first 130 characters are given
    // with no ellipsis. With "hit" in front, the match and 147 more make 150 characters, and an
    // ellipsis follows.
    const QString longTail = QString(200, QLatin1Char('y'));
    const Case cases[] = {
        { before42 + QStringLiteral("HIT"), QStringLiteral("hit"),
            before42 + QStringLiteral("HIT") },
        { QStringLiteral("z") + before42 + QStringLiteral("hit"), QStringLiteral("hit"),
            QStringLiteral("\u2026") + before42 + QStringLiteral("hit") },
        { QStringLiteral("a \n\t b"), QStringLiteral("zzz"), QStringLiteral("a b") },
        { longTail, QStringLiteral("zzz"), QString(130, QLatin1Char('y')) },
        { QStringLiteral("caf\u00e9 au lait"), QStringLiteral("CAFE"),
            QStringLiteral("caf\u00e9 au lait") },
        { QStringLiteral("hit") + longTail, QStringLiteral("hit"),
            QStringLiteral("hit") + QString(147, QLatin1Char('y')) + QStringLiteral("\u2026") },
    };
    // The other two cases show that runs of spaces, tabs and line breaks shrink to one space, and
    // that "CAFE" finds the accented word while the snippet keeps the original spelling.
    for (const auto &c : cases)
        EXPECT_EQ(rules::searchSnippet(c.text, c.query), c.snippet) << c.text.toStdString();
}

TEST(RemoteSidebarOrders, ProjectsTasksAndDestinations)
{
    auto general = hostProject(QStringLiteral("General"));
    general.isGeneral = true;
    // The name sorts last, so its first place below can only come from the pin, which ranks even
    // above the General project.
    auto pinned = hostProject(QStringLiteral("Zeta"));
    pinned.isPinned = true;
    auto snapshot = hostSnapshot({ hostProject(QStringLiteral("Project 10")),
        hostProject(QStringLiteral("project 2")), general, pinned });
    EXPECT_EQ(names(snapshot, rules::sortedWorkspaces(snapshot)),
        (QStringList { QStringLiteral("Zeta"), QStringLiteral("General"),
            QStringLiteral("project 2"), QStringLiteral("Project 10") }));
    // The project at index 1, "project 2", is the one the task would leave, so it is not offered.
    // Destinations go by name and ignore the pin, which sends Zeta from first place to last.
    EXPECT_EQ(names(snapshot, rules::moveDestinations(snapshot, snapshot.workspaces.at(1).id)),
        (QStringList {
            QStringLiteral("General"), QStringLiteral("Project 10"), QStringLiteral("Zeta") }));

    // a, c and d share the time 10. The pin lifts c above b, which is newer at 30, while a and d
    // tie and must keep the host's order. The archived e and f are listed apart, the newest first.
    auto a = hostThread(QStringLiteral("a"), 10);
    auto b = hostThread(QStringLiteral("b"), 30);
    auto c = hostThread(QStringLiteral("c"), 10);
    c.isPinned = true;
    auto d = hostThread(QStringLiteral("d"), 10);
    auto e = hostThread(QStringLiteral("e"), 5);
    e.isArchived = true;
    auto f = hostThread(QStringLiteral("f"), 50);
    f.isArchived = true;
    const auto project = hostProject(QStringLiteral("P"), { a, b, c, d, e, f });
    QStringList active;
    for (int i : rules::activeThreads(project))
        active << project.threads.at(i).title;
    EXPECT_EQ(active, (QStringList { "c", "b", "a", "d" }));
    QStringList archived;
    for (int i : rules::archivedThreads(project))
        archived << project.threads.at(i).title;
    EXPECT_EQ(archived, (QStringList { "f", "e" }));
}

// A host's thousands of projects and tasks come in the order that comparing them one pair
// at a time gives: names in the file browser's order (collated anew, or kept from the
// last snapshot), tasks by their times whatever their offsets, an undated task last.
TEST(RemoteSidebarOrders, ManyProjectsAndTasksKeepThePairwiseOrder)
{
    // The stems differ by case, accent or hyphen alone in places, where a plain comparison of
    // characters would order them otherwise than the file browser does.
    const QStringList stems = { QStringLiteral("Project"), QStringLiteral("project"),
        QStringLiteral("\u00c9clair"), QStringLiteral("eclair"), QStringLiteral("zeta"),
        QStringLiteral("Alpha-beta"), QStringLiteral("alpha beta") };
    QList<kestrove::remote::RemoteWorkspace> projects;
    for (int i = 0; i < 600; ++i) {
        // Multiplying by 37 scatters the numbers over 0 to 249, so the projects do not arrive
        // sorted, and numbers of one, two and three digits test ordering by value.
        projects.append(hostProject(
            stems.at(i % stems.size()) + QLatin1Char(' ') + QString::number((i * 37) % 250)));
        projects.last().isPinned = i % 50 == 0;
    }
    RemoteSnapshot snapshot = hostSnapshot(projects);
    const kestrove::ui::sidebar::SidebarNameOrder nameOrder;
    QList<int> expected(projects.size());
    std::iota(expected.begin(), expected.end(), 0);
    // The reference order: pinned projects first, then names by the pairwise comparison. None of
    // these projects is set as General, so that rule is left out.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const auto &x = projects.at(a);
        const auto &y = projects.at(b);
        if (x.isPinned.value_or(false) != y.isPinned.value_or(false))
            return x.isPinned.value_or(false);
        return nameOrder.before(x.name, y.name);
    });
    // Empty for the first call and handed on to the second with whatever the first left in it.
    // Both must give the same order, so kept keys may not change the result.
    QHash<QString, QCollatorSortKey> keys;
    EXPECT_EQ(rules::sortedWorkspaces(snapshot, keys), expected);
    EXPECT_EQ(rules::sortedWorkspaces(snapshot, keys), expected);

    QList<kestrove::remote::RemoteThread> threads;
    for (int i = 0; i < 500; ++i) {
        // Gives scattered times from 0 to 96: task 1 gets 62, task 2 gets 27. With 500 tasks on 97
        // values many times are equal, so the rule must keep ties in the host's order just as the
        // stable sort does.
        threads.append(hostThread(QString::number(i), (i * 7919) % 97));
        // Moves every third time to an offset of 0 to 4 hours from UTC without changing the moment
        // it names, so the order may not change. Comparing the local clock times would get it
        // wrong.
        if (i % 3 == 0)
            threads.last().updatedAt = threads.last().updatedAt.toOffsetFromUtc(3600 * (i % 5));
        threads.last().isPinned = i % 40 == 0;
        threads.last().isArchived = i % 11 == 0;
    }
    // Task 4 is active and task 22 archived (22 is a multiple of 11), so each of the two lists
    // gets one undated task. An invalid QDateTime compares as earlier than any valid one, which
    // puts it at the end.
    threads[4].updatedAt = QDateTime();
    threads[22].updatedAt = QDateTime();
    const auto project = hostProject(QStringLiteral("P"), threads);
    for (const bool archived : { false, true }) {
        QList<int> order;
        for (int i = 0; i < threads.size(); ++i) {
            if (threads.at(i).isArchived.value_or(false) == archived)
                order.append(i);
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const auto &x = threads.at(a);
            const auto &y = threads.at(b);
            // Pins count in the active list only. Tasks 0 and 440 are both pinned and archived, so
            // the archived round would fail if the rule moved them up.
            if (!archived && x.isPinned.value_or(false) != y.isPinned.value_or(false))
                return x.isPinned.value_or(false);
            return x.updatedAt > y.updatedAt;
        });
        EXPECT_EQ(archived ? rules::archivedThreads(project) : rules::activeThreads(project), order)
            << archived;
    }
}

// Names of ASCII letters, digits, spaces and punctuation (most names) are ordered without
// the collator, as the collator orders them: case aside, digit runs by value, leading zeros
// for nothing; a list holding one other name is collated whole.
TEST(RemoteSidebarOrders, PlainNamesSortAsTheCollatorSortsThem)
{
    const kestrove::ui::sidebar::SidebarNameOrder nameOrder;
    // Letters come in both cases and zero is there twice, so names that differ only by case or by
    // leading zeros turn up often.
    const QString alphabet = QStringLiteral("aAbBmMyYzZ0012789 _-,;:!?.()[]{}@*/&#%+<=>|~$");
    // A fixed seed gives the same names on each run, so a failure can be repeated.
    QRandomGenerator random(5);
    const auto randomName = [&] {
        QString name;
        // The length is 0 to 8, so empty names are compared too.
        for (int length = random.bounded(9); length > 0; --length)
            name += alphabet.at(random.bounded(int(alphabet.size())));
        return name;
    };
    // The two comparisons may return numbers of different size for the same order, such as -5 and
    // -1, so only their signs are compared.
    const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
    int compared = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const QString a = randomName();
        // Half the pairs share a start, where the orders part most often.
        const QString b
            = (trial % 2 ? a.left(random.bounded(int(a.size()) + 1)) : QString()) + randomName();
        // A name may have no plain key, and a pair is then left to the collator. The pair is
        // skipped, as there are no two orders to hold against each other.
        const auto x = nameOrder.plainKey(a);
        const auto y = nameOrder.plainKey(b);
        if (!x || !y)
            continue;
        ++compared;
        ASSERT_EQ(sign(x->compare(*y)), sign(nameOrder.sortKey(a).compare(nameOrder.sortKey(b))))
            << qPrintable(a) << " | " << qPrintable(b);
    }
    // (Where the language orders ASCII as English does: other languages collate every name.)
    if (nameOrder.plainKey(u"a")) {
        // Skipped pairs check nothing, so more than half of the 20000 must really have been
        // compared for the loop to mean something.
        EXPECT_GT(compared, 10000);
    }

    // The first round has plain names only. The second adds one accented name, so the same kind of
    // list has to take the collator's way, and both rounds must agree with the pairwise order.
    for (const QString &other : { QString(), QStringLiteral("\u00c9clair 7") }) {
        QList<kestrove::remote::RemoteWorkspace> projects;
        // The random part may be empty, leaving a space and a number from 0 to 59, so names can
        // repeat among the 400. Equal names must stay in the host's order, as in the stable sort
        // below.
        for (int i = 0; i < 400; ++i)
            projects.append(hostProject(randomName() + QLatin1Char(' ') + QString::number(i % 60)));
        if (!other.isEmpty())
            projects.append(hostProject(other));
        const RemoteSnapshot snapshot = hostSnapshot(projects);
        QList<int> expected(projects.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return nameOrder.before(projects.at(a).name, projects.at(b).name);
        });
        QHash<QString, QCollatorSortKey> keys;
        EXPECT_EQ(rules::sortedWorkspaces(snapshot, keys), expected) << qPrintable(other);
    }
}

TEST(RemoteSidebarRules, ColoursMarksAndLabels)
{
    // The last pair is there for its capital: statuses are compared case-sensitively, so "Failed"
    // is not "failed" and gets the dim colour of an unknown status.
    const std::pair<const char *, const char *> colours[] = { { "waitingApproval", "warning" },
        { "failed", "red" }, { "interrupted", "red" }, { "completed", "acid" },
        { "running", "dim" }, { "starting", "dim" }, { "cancelled", "dim" }, { "Failed", "dim" } };
    for (const auto &[status, colour] : colours)
        EXPECT_EQ(rules::activityColor(QString::fromLatin1(status)), QString::fromLatin1(colour))
            << status;
    EXPECT_EQ(rules::threadStatusMark(QStringLiteral("cancelled")), QStringLiteral("dot"));
    // "Running" with a capital is unknown here as well; the symbol falls back to "cancelled" and
    // the status does not count as active.
    EXPECT_EQ(rules::inboxSymbol(QStringLiteral("Running")), QStringLiteral("cancelled"));
    EXPECT_FALSE(rules::isActiveStatus(QStringLiteral("Running")));
    EXPECT_TRUE(rules::isActiveStatus(QStringLiteral("waitingApproval")));

    // The reconnecting and failed states carry a reason, "boom", which must not show up in the
    // label.
    const std::pair<MacRemoteConnectionState, const char *> labels[] = {
        { MacRemoteConnectionState::connected(MacRemoteRoute::lan), "Direct on local network" },
        { MacRemoteConnectionState::connected(MacRemoteRoute::relay), "Secure internet relay" },
        { MacRemoteConnectionState::reconnecting(QStringLiteral("boom")), "Reconnecting\u2026" },
        { MacRemoteConnectionState::failed(QStringLiteral("boom")), "Connection problem" },
        { MacRemoteConnectionState::disconnected(), "Not connected" },
        { MacRemoteConnectionState::connecting(), "Connecting\u2026" },
        { MacRemoteConnectionState::waitingForHost(), "Waiting for host Mac\u2026" },
    };
    // Some labels hold an ellipsis outside ASCII, so they are read as UTF-8 and not as Latin-1
    // like the colour names above.
    for (const auto &[state, label] : labels)
        EXPECT_EQ(rules::connectionLabel(state),
            kestrove::platform::DesktopWords::say(QString::fromUtf8(label)));
    EXPECT_EQ(rules::sidebarDotColor(MacRemoteConnectionState::failed(QStringLiteral("x"))),
        QStringLiteral("red"));

    // The entry has no provider set by the test at first, then one that is not known; both get the
    // general symbol. A null entry is valid input and gives the speech bubble.
    auto entry = hostEntry(QStringLiteral("assistant"), QStringLiteral("x"), 0);
    EXPECT_EQ(rules::hitIcon(&entry), QStringLiteral("sparkles"));
    entry.provider = QStringLiteral("not-a-provider");
    EXPECT_EQ(rules::hitIcon(&entry), QStringLiteral("sparkles"));
    EXPECT_EQ(rules::hitIcon(nullptr), QStringLiteral("bubble.left"));
}
