/*
 * Checks how sessions kept by outside provider tools are listed, filtered and merged into one
 * catalog. The Codex and Kimi tests script a peer process and compare the requests it recorded,
 * while the Grok and OpenCode tests run fake tools with canned output from the fixture. The later
 * tests run a whole scan, or just its last step complete(), and look at age, duplicates, folders
 * and the report for each provider. Most of them go through catalog(), which takes its environment
 * from the fixture's options; peer() leaves the path of the record in m_record, where the checks
 * read it afterwards.
 */
#include "ProvidersFixture.h"

#include "providers/ExternalSessionCatalog.h"

#include "platform/Clock.h"
#include "platform/MainThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <csignal>

namespace kestrove::providers {
namespace {

using kestrove::testing::makeScriptedPeer;
using kestrove::testing::readPeerRecord;
using kestrove::testing::waitUntil;
using kestrove::testing::writeFile;
using model::AgentProvider;
using model::ExternalSessionDiscoveryState;
using State = ExternalSessionDiscoveryState;

// Tool name and arguments joined by underscores, the form answer() takes. This one stands for
// "opencode session list --format json --max-count 100", so a change to the arguments the catalog
// passes needs the same change here.
const QString kOpenCodeCall = QStringLiteral("opencode_session_list_--format_json_--max-count_100");
const QString kGrokCall = QStringLiteral("grok_sessions_list_--limit_100");

class SessionDiscoveryTest : public testing::ProvidersFixture
{
protected:
    // The app's own limits unless a test is about them: a shorter one would fail the scan of
    // a scripted runtime on a loaded machine.
    ExternalSessionCatalog catalog(
        int requestTimeoutMs = ExternalSessionDiscoveryOptions().requestTimeoutMs,
        int runTimeoutMs = ExternalSessionDiscoveryOptions().runTimeoutMs,
        std::shared_ptr<platform::Clock> requestClock = {})
    {
        ExternalSessionDiscoveryOptions options;
        options.baseEnvironment = ProvidersFixture::options().environment();
        // Added on top of the fixture's environment, which has no such entry. m_grokHome is read
        // at this point, so a Grok test must set it before it calls catalog().
        options.baseEnvironment.insert(QStringLiteral("GROK_HOME"), m_grokHome);
        options.homePath = QDir::homePath();
        options.requestTimeoutMs = requestTimeoutMs;
        options.runTimeoutMs = runTimeoutMs;
        options.requestClock = std::move(requestClock);
        return ExternalSessionCatalog(options);
    }

    QString peer(const QString &name, const QJsonArray &script)
    {
        // Points m_record at the newest peer, so readPeerRecord(m_record) reads that one. Two
        // peers in one test need different names to keep their records apart.
        m_record = m_root.filePath(name + QStringLiteral(".record"));
        return makeScriptedPeer(m_root.filePath(QStringLiteral("peers")), name, script, m_record);
    }

    static QJsonArray parse(const QByteArray &json)
    {
        // Text that is not valid JSON, or whose top level is not an array, gives an empty array,
        // so a typing slip in a script shows up as a peer without steps.
        return QJsonDocument::fromJson(json).array();
    }

    QString m_record;
    // Names a folder these tests do not create, so a catalog finds no Grok projects unless a test
    // points this elsewhere.
    QString m_grokHome = QStringLiteral("~/grok-home-unused");
};

TEST_F(SessionDiscoveryTest, CodexPagesThroughFiveHundredThreads)
{
    // The peer fills in ${i} with the number of the repeat, counted from 0. The same hundred
    // entries thus become t0-0 to t0-99 on the first page and t4-0 to t4-99 on the fifth, giving
    // 500 different ids.
    QJsonArray threads;
    for (int k = 0; k < 100; ++k)
        threads.append(
            QJsonObject { { QStringLiteral("id"), QStringLiteral("t${i}-") + QString::number(k) },
                { QStringLiteral("cwd"), QStringLiteral("/w") } });
    // The loaded list holds one id from the first page and a number. The number is there to show
    // that an entry of the wrong type does not spoil the listing.
    QJsonArray script = parse(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "initialized"}},
        {"expect": {"method": "thread/loaded/list"}}, {"reply": {"data": ["t0-1", 3]}}])");
    script.append(QJsonObject { { QStringLiteral("repeat"), 5 },
        { QStringLiteral("steps"),
            QJsonArray {
                QJsonObject { { QStringLiteral("expect"),
                    QJsonObject { { QStringLiteral("method"), QStringLiteral("thread/list") } } } },
                QJsonObject { { QStringLiteral("reply"),
                    QJsonObject { { QStringLiteral("data"), threads },
                        { QStringLiteral("nextCursor"), QStringLiteral("c${i}") } } } } } } });
    const QString codex = peer(QStringLiteral("codex"), script);

    ExternalSessionCatalogError error;
    const auto sessions = catalog().discoverCodex(codex, &error);
    ASSERT_TRUE(sessions) << error.description().toStdString();
    EXPECT_EQ(sessions->size(), 500);
    // Index 1 is t0-1, which the loaded list names, so it is idle. Index 2 is t0-2, which is not
    // in that list, so it is merely recent.
    EXPECT_EQ(sessions->at(1).activity, model::ExternalSessionActivity::idle);
    EXPECT_EQ(sessions->at(2).activity, model::ExternalSessionActivity::recent);

    const auto record = readPeerRecord(m_record);
    EXPECT_EQ(record.argv, QStringList { QStringLiteral("app-server") });
    EXPECT_EQ(record.cwd, QDir::homePath());
    // Initialize, initialized and the loaded list make 3, and five pages of 100 make 8. The fifth
    // reply still carried a cursor, so the count also shows that paging stops at 500 sessions and
    // not for lack of pages.
    ASSERT_EQ(record.received.size(), 8);
    EXPECT_EQ(record.received.at(0).value(QStringLiteral("params")).toObject(),
        QJsonDocument::fromJson(
            R"({"clientInfo":{"name":"kestrove-session-inbox","title":"kestrove","version":"1"},
            "capabilities":{"experimentalApi":true}})")
            .object());
    // The whole object is compared, which shows that this message has no id: it is a notification
    // and the peer sends no reply to it.
    EXPECT_EQ(record.received.at(1),
        (QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("method"), QStringLiteral("initialized") } }));
    EXPECT_EQ(record.received.at(2).value(QStringLiteral("method")),
        QStringLiteral("thread/loaded/list"));
    const QJsonObject firstPage = QJsonDocument::fromJson(R"({"limit":100,"sortKey":"updated_at",
        "sortDirection":"desc","sourceKinds":["cli","vscode","exec","appServer"],"archived":false})")
                                      .object();
    EXPECT_EQ(record.received.at(3).value(QStringLiteral("params")).toObject(), firstPage);
    // The first page is asked for without a cursor, and later ones repeat its parameters plus the
    // cursor of the reply before. Page 1 sends c0 and page 4 sends c3, while c4 from the last
    // reply is not used.
    for (int page = 1; page < 5; ++page) {
        QJsonObject params = firstPage;
        params.insert(QStringLiteral("cursor"), QStringLiteral("c") + QString::number(page - 1));
        EXPECT_EQ(record.received.at(3 + page).value(QStringLiteral("params")).toObject(), params);
    }
}

TEST_F(SessionDiscoveryTest, CodexSmallPagesAreAskedForUntilFiveHundredOrNoCursor)
{
    struct Case
    {
        const char *name;
        int pagesWithCursor; // then one page without a cursor
        int expectedPages;
    };
    // With 30 a page, 16 pages give 480 and the 17th gives 510, which passes 500 and ends the
    // paging; the script offers 20 so that going on too long would show. In the second case two
    // pages have a cursor and the third has none, so it ends at 3 pages and 90 sessions.
    for (const Case &c : { Case { "30 a page", 20, 17 }, Case { "no cursor on page 3", 2, 3 } }) {
        SCOPED_TRACE(c.name);
        QJsonArray threads;
        for (int k = 0; k < 30; ++k)
            threads.append(QJsonObject {
                { QStringLiteral("id"), QStringLiteral("t${i}-") + QString::number(k) },
                { QStringLiteral("cwd"), QStringLiteral("/w") } });
        const QJsonObject ask { { QStringLiteral("expect"),
            QJsonObject { { QStringLiteral("method"), QStringLiteral("thread/list") } } } };
        QJsonArray script = parse(R"([
            {"expect": {"method": "initialize"}}, {"reply": {}},
            {"expect": {"method": "initialized"}},
            {"expect": {"method": "thread/loaded/list"}}, {"reply": {}}])");
        script.append(QJsonObject { { QStringLiteral("repeat"), c.pagesWithCursor },
            { QStringLiteral("steps"),
                QJsonArray { ask,
                    QJsonObject { { QStringLiteral("reply"),
                        QJsonObject { { QStringLiteral("data"), threads },
                            { QStringLiteral("nextCursor"), QStringLiteral("c${i}") } } } } } } });
        script.append(ask);
        script.append(QJsonObject {
            { QStringLiteral("reply"), QJsonObject { { QStringLiteral("data"), threads } } } });
        // The cases get the names codex-20 and codex-2, so the second does not read the record of
        // the first.
        const QString codex
            = peer(QStringLiteral("codex-") + QString::number(c.pagesWithCursor), script);
        ExternalSessionCatalogError error;
        const auto sessions = catalog().discoverCodex(codex, &error);
        ASSERT_TRUE(sessions) << error.description().toStdString();
        // The last page is kept whole: 17 pages give 510 sessions, not 500.
        EXPECT_EQ(sessions->size(), 30 * c.expectedPages);
        EXPECT_EQ(readPeerRecord(m_record).received.size(), 3 + c.expectedPages);
    }
}

TEST_F(SessionDiscoveryTest, AnUnansweredCodexInitializeTimesOutAndStopsTheServer)
{
    const QString pidFile = m_root.filePath(QStringLiteral("codex.pid"));
    // The peer reads the request, leaves it unanswered, and then writes its process id. The file
    // therefore proves that the request has arrived, and it also tells the test which process to
    // look for at the end.
    QJsonArray script = parse(R"([{"expect": {"method": "initialize"}}])");
    script.append(QJsonObject { { QStringLiteral("writeFile"), pidFile },
        { QStringLiteral("content"), QStringLiteral("${pid}") } });
    script.append(QJsonObject { { QStringLiteral("sleep"), 30 } });
    const QString codex = peer(QStringLiteral("codex"), script);

    // The time-out runs on a clock of the test's, moved only once the peer has the request,
    // however long the peer takes to start.
    auto clock = std::make_shared<platform::FakeClock>();
    const ExternalSessionCatalog scanner = catalog(300, 5000, clock);
    ExternalSessionCatalogError error;
    std::optional<ExternalSessionCatalog::Sessions> found;
    // The call blocks until it has an outcome, so it runs on a second thread while this one moves
    // the clock. The results are captured by reference and are read after the wait for the thread
    // has succeeded.
    std::unique_ptr<QThread> worker(
        QThread::create([&] { found = scanner.discoverCodex(codex, &error); }));
    worker->start();
    ASSERT_TRUE(waitUntil([&] { return !kestrove::testing::readFile(pidFile).isEmpty(); }, 60000));
    // At 299 of 300 ms the call must still be running, which the short real wait confirms. One
    // more millisecond reaches the limit exactly, and that is enough to end it.
    clock->advance(299);
    EXPECT_FALSE(worker->wait(100)) << "timed out before its time";
    clock->advance(1);
    ASSERT_TRUE(worker->wait(30000));

    EXPECT_FALSE(found);
    EXPECT_EQ(error.description(),
        QStringLiteral("The provider did not answer the session-list request in time."));
    EXPECT_EQ(readPeerRecord(m_record).received.size(), 1);
    const QByteArray pid = kestrove::testing::readFile(pidFile);
    ASSERT_FALSE(pid.isEmpty());
    // Signal 0 delivers nothing and just asks whether the process exists. A result other than 0
    // means it is gone and has been collected too, since an ended but uncollected child would
    // still be found.
    EXPECT_NE(::kill(pid_t(pid.toLongLong()), 0), 0);
}

TEST_F(SessionDiscoveryTest, KimiListsSessionsUnderData)
{
    // The session sits under "data" with its id in "sessionId", and both spellings have to be
    // understood for the checks below to pass.
    const QString kimi = peer(QStringLiteral("kimi"), parse(R"([
        {"expect": {"method": "initialize"}}, {"reply": {}},
        {"expect": {"method": "session/list"}},
        {"reply": {"data": [{"sessionId": "k1", "cwd": "/w", "title": "Kimi work"}]}}])"));
    ExternalSessionCatalogError error;
    const auto sessions = catalog().discoverKimi(kimi, &error);
    ASSERT_TRUE(sessions) << error.description().toStdString();
    ASSERT_EQ(sessions->size(), 1);
    EXPECT_EQ(sessions->at(0).sessionID, QStringLiteral("k1"));
    EXPECT_EQ(sessions->at(0).provider, AgentProvider::kimi);
    EXPECT_EQ(sessions->at(0).sourceLabel, QStringLiteral("Kimi Code"));
    const auto record = readPeerRecord(m_record);
    EXPECT_EQ(record.argv, QStringList { QStringLiteral("acp") });
    // Two messages in all: unlike Codex, there is no initialized notification between the first
    // reply and the listing.
    ASSERT_EQ(record.received.size(), 2);
    EXPECT_EQ(record.received.at(0).value(QStringLiteral("params")).toObject(),
        QJsonDocument::fromJson(
            R"({"protocolVersion":1,"clientCapabilities":{"fs":{"readTextFile":false,
            "writeTextFile":false},"terminal":false},"clientInfo":{"name":"kestrove-session-inbox","version":"1"}})")
            .object());
    EXPECT_EQ(
        record.received.at(1).value(QStringLiteral("method")), QStringLiteral("session/list"));
}

TEST_F(SessionDiscoveryTest, GrokReadsItsProjectFolders)
{
    // The folder is made inside the home folder because the setting is given in its "~/" form, so
    // finding the sessions also shows that the tilde is resolved.
    QTemporaryDir grokHome(QDir::homePath() + QStringLiteral("/grokXXXXXX"));
    m_grokHome = QStringLiteral("~/") + QDir(grokHome.path()).dirName();
    const QString sessions = grokHome.filePath(QStringLiteral("sessions"));
    const QString named = makeFolder(QStringLiteral("named by folder"));
    const QString viaCwd = makeFolder(QStringLiteral("via cwd"));
    const QString id = QStringLiteral("0123abcd-0123-4567-89ab-0123456789ab");
    // The project folder's name is the whole path in percent encoding, slashes included: "/w/a b"
    // becomes "%2Fw%2Fa%20b", a single folder name. The folder inside it bears the session id and
    // gives the date checked further down.
    QDir().mkpath(sessions + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(named))
        + QLatin1Char('/') + id);
    // The name "b" says nothing about a path, so the project comes from the .cwd file, whose
    // closing newline must be dropped. The next two must add nothing: "gone" points at a folder
    // that does not exist, and ".hidden" is a dot folder even though its .cwd is valid.
    QDir().mkpath(sessions + QStringLiteral("/b"));
    writeFile(sessions + QStringLiteral("/b/.cwd"), viaCwd.toUtf8() + "\n");
    QDir().mkpath(sessions + QStringLiteral("/gone"));
    writeFile(sessions + QStringLiteral("/gone/.cwd"),
        m_root.filePath(QStringLiteral("missing")).toUtf8());
    QDir().mkpath(sessions + QStringLiteral("/.hidden"));
    writeFile(sessions + QStringLiteral("/.hidden/.cwd"), viaCwd.toUtf8());
    const QString grok = install(QStringLiteral("grok"));
    answer(kGrokCall, id.toUtf8() + " 2023-11-10 2023-11-12 idle Title\n");

    const auto found = catalog().discoverGrok(grok);
    ASSERT_EQ(found.size(), 2);
    QStringList folders { found.at(0).workspacePath, found.at(1).workspacePath };
    folders.sort();
    EXPECT_EQ(folders, (QStringList { named, viaCwd }));
    // The first field of a recorded call is its working folder. Comparing the sorted lists shows
    // that the tool ran once in each project found and nowhere else, in whatever order.
    QStringList ran;
    for (const QStringList &call : calls(QStringLiteral("grok")))
        ran.append(call.at(0));
    ran.sort();
    EXPECT_EQ(ran, folders);
    // The session folder dates the session in its project.
    for (const auto &session : found) {
        // The listing dates the session 2023-11-12, but its folder was made during this test. A
        // later time can thus only come from the folder. The other project has no such session
        // folder and is left out of the check.
        if (session.workspacePath == named) {
            EXPECT_GT(session.updatedAt, QDateTime(QDate(2023, 11, 12), QTime(0, 0)));
        }
    }

    // The same readable row with exit code 2 must give no sessions: the exit code counts, not the
    // text.
    answer(kGrokCall, id.toUtf8() + " 2023-11-10 2023-11-12 idle Title\n", 2);
    EXPECT_TRUE(catalog().discoverGrok(grok).isEmpty());
}

TEST_F(SessionDiscoveryTest, OpenCodeListings)
{
    const QString opencode = install(QStringLiteral("opencode"));
    struct Case
    {
        const char *name;
        QByteArray output;
        int code;
        // An empty count means the listing must fail with the text in failure; zero means it must
        // succeed with no sessions.
        std::optional<int> count;
        QString failure;
    };
    // The list may be the top level or sit under "sessions" or "data", and the folder may be
    // called directory, cwd or path. Empty output with exit code 0 is an empty list, not an error.
    // On failure the tool's own words are trimmed and shown, and if only white space is left a
    // general sentence takes their place.
    const QList<Case> cases = {
        { "list", R"([{"id":"o1","directory":"/w"},{"id":"o2","cwd":"/w"}])", 0, 2, {} },
        { "sessions", R"({"sessions":[{"id":"o1","directory":"/w"}]})", 0, 1, {} },
        { "data", R"({"data":[{"sessionId":"o1","path":"/w"}]})", 0, 1, {} },
        { "no sessions: empty output", "", 0, 0, {} },
        { "blank failure", " \n", 1, std::nullopt,
            QStringLiteral("The provider could not list sessions.") },
        { "its own words", "  database locked\n", 1, std::nullopt,
            QStringLiteral("database locked") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answer(kOpenCodeCall, c.output, c.code);
        ExternalSessionCatalogError error;
        const auto sessions = catalog().discoverOpenCode(opencode, &error);
        if (c.count) {
            ASSERT_TRUE(sessions) << error.description().toStdString();
            EXPECT_EQ(sessions->size(), *c.count);
        } else {
            EXPECT_FALSE(sessions);
            EXPECT_EQ(error.description(), c.failure);
        }
    }
    // The listing is not tied to a project, so the tool is started in the home folder.
    EXPECT_EQ(calls(QStringLiteral("opencode")).at(0).at(0), QDir::homePath());
}

TEST_F(SessionDiscoveryTest, AListingThatNeverEndsIsStopped)
{
    const QString opencode = install(QStringLiteral("opencode"));
    answer(kOpenCodeCall, "[]");
    // The hold file keeps the fake from ending this call. Its answer is a valid empty list, so a
    // failure can only come from the time limit: here the run's 300 ms, far below the 5000 ms for
    // a request.
    writeFile(m_bin + QLatin1Char('/') + kOpenCodeCall + QStringLiteral(".hold"), "");
    ExternalSessionCatalogError error;
    EXPECT_FALSE(catalog(5000, 300).discoverOpenCode(opencode, &error));
    EXPECT_EQ(error.description(),
        QStringLiteral("The provider did not answer the session-list request in time."));
    QFile::remove(m_bin + QLatin1Char('/') + kOpenCodeCall + QStringLiteral(".hold"));
}

// ---- The catalog ----

QList<model::ExternalProviderSession> waitForScan(const ExternalSessionCatalog &catalog,
    const ExternalSessionExecutables &executables,
    QMap<AgentProvider, model::ExternalSessionDiscoveryReport> *reports)
{
    // The callback is bound to this object and writes to local variables by reference, so no
    // delivery may come after this function returns.
    QObject context;
    int calls = 0;
    ExternalSessionScanResult result;
    catalog.discover(executables, &context, [&](const ExternalSessionScanResult &r) {
        ++calls;
        result = r;
        EXPECT_TRUE(platform::isMainThread());
    });
    // Bounded above the scan's own limits: the wait ends when the scan does.
    EXPECT_TRUE(kestrove::testing::waitUntil([&] { return calls > 0; }, 90000));
    // The wait above ends at the first delivery. Draining the pool and the event queue afterwards
    // gives a second one the chance to arrive, so the count of 1 really means once.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    *reports = result.reports;
    return result.sessions;
}

TEST_F(SessionDiscoveryTest, NothingInstalledGivesTheSevenReports)
{
    QMap<AgentProvider, model::ExternalSessionDiscoveryReport> reports;
    EXPECT_TRUE(waitForScan(catalog(), {}, &reports).isEmpty());
    // Five providers are unavailable because their tool is missing, with OpenCode standing behind
    // the GLM entry. Local and Tasklet do not depend on a tool, so they are resume-only even here.
    const QMap<AgentProvider, State> expected = {
        { AgentProvider::grok,
            State::unavailable(QStringLiteral("Install Grok Build to discover its sessions.")) },
        { AgentProvider::codex,
            State::unavailable(QStringLiteral("Install Codex to discover its tasks.")) },
        { AgentProvider::kimi,
            State::unavailable(QStringLiteral("Install Kimi Code to discover its sessions.")) },
        { AgentProvider::glm,
            State::unavailable(QStringLiteral("Install OpenCode to discover GLM sessions.")) },
        { AgentProvider::claude,
            State::unavailable(
                QStringLiteral("Install Claude Code to resume its sessions by ID.")) },
        { AgentProvider::local,
            State::resumeOnly(QStringLiteral("Local-model tasks already live in kestrove; there is "
                                             "no shared external catalog.")) },
        { AgentProvider::tasklet,
            State::resumeOnly(QStringLiteral(
                "Tasklet workflows do not expose a compatible local session catalog.")) },
    };
    // The size is checked first because value() returns a default report for a missing key and
    // would hide the gap.
    ASSERT_EQ(reports.size(), 7);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(reports.value(it.key()).state, it.value())
            << model::rawValue(it.key()).toStdString();
        EXPECT_EQ(reports.value(it.key()).provider, it.key());
    }
    EXPECT_FALSE(QFile::exists(m_bin + QStringLiteral("/opencode.calls")));
}

TEST_F(SessionDiscoveryTest, TheScanKeepsAWeekFromTheClockAndRecounts)
{
    // The scan keeps seven days, or 604800 seconds. From 1700604800 that puts the border at
    // 1700000000.
    const auto clock
        = std::make_shared<platform::FakeClock>(QDateTime::fromSecsSinceEpoch(1700604800, Qt::UTC));
    platform::Clock::setShared(clock);
    const QString folder = makeFolder(QStringLiteral("kept"));
    const QString file = m_root.filePath(QStringLiteral("plain-file"));
    writeFile(file, "x");
    // "edge" lies exactly on the border and stays, while "late" is one second older and goes. Of
    // the two "dup" rows the newer wins. "file" names a plain file and "relative" has no absolute
    // path, so both go although they are recent. Six rows leave two sessions.
    const QByteArray rows = "["
                            "{\"id\":\"edge\",\"directory\":\""
        + folder.toUtf8()
        + "\",\"updatedAt\":1700000000},"
          "{\"id\":\"late\",\"directory\":\""
        + folder.toUtf8()
        + "/../kept\",\"updatedAt\":1699999999},"
          "{\"id\":\"dup\",\"directory\":\""
        + folder.toUtf8()
        + "\",\"updatedAt\":1700100000},"
          "{\"id\":\"dup\",\"directory\":\""
        + folder.toUtf8()
        + "\",\"updatedAt\":1700200000,\"title\":\"newer\"},"
          "{\"id\":\"file\",\"directory\":\""
        + file.toUtf8()
        + "\",\"updatedAt\":1700300000},"
          "{\"id\":\"relative\",\"directory\":\"projects/kept\",\"updatedAt\":1700300000}"
          "]";
    answer(kOpenCodeCall, rows);
    ExternalSessionExecutables executables;
    executables.openCode = install(QStringLiteral("opencode"));
    executables.claude = install(QStringLiteral("claude"));
    QMap<AgentProvider, model::ExternalSessionDiscoveryReport> reports;
    const auto sessions = waitForScan(catalog(), executables, &reports);
    // The shared clock is put back before the assertions, since a failing ASSERT returns at once
    // and would leave the fake clock to later tests.
    platform::Clock::setShared(nullptr);

    ASSERT_EQ(sessions.size(), 2);
    // Newest first: dup at 1700200000 comes before edge at 1700000000.
    EXPECT_EQ(sessions.at(0).sessionID, QStringLiteral("dup"));
    EXPECT_EQ(sessions.at(0).title, QStringLiteral("newer"));
    EXPECT_EQ(sessions.at(1).sessionID, QStringLiteral("edge"));
    // The report counts what is left after filtering, 2, and not the 6 rows the tool listed.
    EXPECT_EQ(reports.value(AgentProvider::glm).state, State::available(2));
    EXPECT_EQ(reports.value(AgentProvider::claude).state,
        State::resumeOnly(QStringLiteral(
            "Claude supports resume by ID but has no stable session-list interface.")));
    // Claude is installed here, yet it must not be run: its report follows from the executable
    // being found.
    EXPECT_FALSE(QFile::exists(m_bin + QStringLiteral("/claude.calls")));
}

TEST(SessionCatalogTest, CompletionRules)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700604800, Qt::UTC);
    QTemporaryDir dir;
    model::ExternalProviderSession a;
    a.provider = AgentProvider::codex;
    a.sessionID = QStringLiteral("same");
    // The added "/." names the same folder in another spelling, so the result must hold the
    // cleaned path.
    a.workspacePath = dir.path() + QStringLiteral("/.");
    a.updatedAt = now;
    model::ExternalProviderSession b = a;
    b.provider = AgentProvider::kimi;
    model::ExternalProviderSession first = a;
    first.title = QStringLiteral("first");
    model::ExternalProviderSession old = a;
    old.sessionID = QStringLiteral("old");
    old.updatedAt = now.addYears(-1);
    // Being active outweighs age: this session is a year old, far outside the week, and still has
    // to be kept.
    old.activity = model::ExternalSessionActivity::active;
    // "first" and "a" share provider, id and date, so one of them goes. "b" has the same id under
    // another provider and counts as a different session. With "old" that leaves 3 of 4.
    const auto result = ExternalSessionCatalog::complete({ first, a, b, old },
        { { AgentProvider::codex, { AgentProvider::codex, State::available(12) } },
            { AgentProvider::kimi, { AgentProvider::kimi, State::failed(QStringLiteral("x")) } } },
        now);
    ASSERT_EQ(result.sessions.size(), 3);
    EXPECT_EQ(result.sessions.at(0).workspacePath, dir.path());
    // Searched by provider and id instead of by index, because sessions of equal date need no
    // fixed order. On a tie the one that came first in the input stays, hence its title.
    for (const auto &s : result.sessions) {
        if (s.provider == AgentProvider::codex && s.sessionID == QStringLiteral("same")) {
            EXPECT_EQ(s.title, QStringLiteral("first"));
        }
    }
    // The 12 handed in is replaced by the 2 Codex sessions that remain, "same" and "old". A failed
    // state is not recounted: Kimi stays failed with its message although one of its sessions is
    // in the result.
    EXPECT_EQ(result.reports.value(AgentProvider::codex).state, State::available(2));
    EXPECT_EQ(result.reports.value(AgentProvider::kimi).state, State::failed(QStringLiteral("x")));
}

} // namespace
} // namespace kestrove::providers
