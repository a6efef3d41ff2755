/*
 * Checks OrchestrationStore against real files rather than a mock. The first half saves lists and
 * profiles, then compares the bytes, the access modes and the loaded values, and looks for copies
 * set aside when a file can't be decoded. The second half builds a small project tree in a
 * temporary directory and checks which guidance files discoverContextSources reports, in what
 * order and with what summary. The store folder, the umask and the shared clock belong to the
 * whole process, so tests that change them depend on being cleaned up afterwards.
 */
#include "model/OrchestrationStore.h"
#include "model/StrictJson.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrove::model;
using kestrove::platform::AppPaths;
using kestrove::platform::Clock;
using kestrove::platform::FakeClock;
using kestrove::testing::fileMode;
using kestrove::testing::readFile;
using kestrove::testing::writeFile;

namespace {

// Dereferences the decoder's result unchecked, so the literal must be a valid strict date in whole
// seconds, such as 2024-03-01T00:00:00Z.
QDateTime utcAt(const char *iso)
{
    return *decodeStrictIsoDate(QString::fromLatin1(iso));
}

// Returns bare file names, not paths, so callers put the folder in front before reading a copy.
// QDir::Hidden makes the match cover names that start with a dot as well.
QStringList corruptCopies(const QString &folder, const QString &name)
{
    return QDir(folder).entryList(
        { name + QStringLiteral(".corrupt-*") }, QDir::Files | QDir::Hidden);
}

// Every test starts without an orchestration folder and with the umask restored.
class OrchestrationStoreTest : public ::testing::Test
{
protected:
    // umask can only be read by setting it, so the call that installs 022 also hands back the mask
    // to restore. Under 022, ordinary creation gives 0755 folders and 0644 files, so a test that
    // sees 0700 or 0600 knows the store asked for it.
    void SetUp() override
    {
        // Cleared before the test as well as after, because an interrupted run can leave files
        // behind and the other fixture in this file saves to the same folder.
        QDir(OrchestrationStore::folder()).removeRecursively();
        m_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        QDir(OrchestrationStore::folder()).removeRecursively();
        // The shared clock outlives a single test, so the FakeClock set by the corrupt-context
        // test must not stay in place for later ones.
        Clock::setShared(nullptr);
    }

    mode_t m_umask = 022;
};

// The id, status and preferred flag are left as create sets them. The format test expects
// "offline" and false for the last two and takes the id from the host itself.
FleetHost sampleHost()
{
    FleetHost host = FleetHost::create(QStringLiteral("Build box"), FleetPlatform::linux_,
        QStringLiteral("https://build.example/api"));
    host.capabilities = { QStringLiteral("grok") };
    // This is 2024-01-02T03:04:05.123Z. The 123 milliseconds are there on purpose: they let a test
    // see that saving drops the fraction.
    host.lastSeenAt = QDateTime::fromMSecsSinceEpoch(1704164645123, Qt::UTC);
    return host;
}

} // namespace

TEST_F(OrchestrationStoreTest, FirstSaveCreatesPrivateFoldersAndFile)
{
    // Loading must have no side effects: with nothing stored it gives an empty list and does not
    // create the folder.
    EXPECT_TRUE(OrchestrationStore::loadFleet().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(OrchestrationStore::folder()));
    // Even with a permissive umask, folders are 0700 and the file 0600.
    ::umask(0);
    // With a mask of 0 nothing is filtered out, so the modes checked below are exactly those the
    // store requested.
    ASSERT_TRUE(OrchestrationStore::saveFleet({ sampleHost() }));
    EXPECT_EQ(OrchestrationStore::folder(), AppPaths::dataDir() + QStringLiteral("/Orchestration"));
    EXPECT_EQ(fileMode(OrchestrationStore::folder()), 0700);
    const QString path = OrchestrationStore::url(QStringLiteral("fleet.json"));
    EXPECT_EQ(fileMode(path), 0600);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(OrchestrationStore::folder()).entryList(QDir::Files | QDir::Hidden),
        QStringList({ QStringLiteral("fleet.json") }));
}

TEST_F(OrchestrationStoreTest, ExistingFolderKeepsItsMode)
{
    // mkpath under umask 022 gives 0755, and the store's own choice would be 0700. Setting 0750
    // differs from both, so the check fails if the store resets the mode or recreates the folder.
    ASSERT_TRUE(QDir().mkpath(OrchestrationStore::folder()));
    ::chmod(QFile::encodeName(OrchestrationStore::folder()).constData(), 0750);
    ASSERT_TRUE(OrchestrationStore::saveAutomations({}));
    EXPECT_EQ(fileMode(OrchestrationStore::folder()), 0750);
    // Keeping the folder's mode does not loosen the file's: it is still 0600.
    EXPECT_EQ(fileMode(OrchestrationStore::url(QStringLiteral("automations.json"))), 0600);
}

TEST_F(OrchestrationStoreTest, FilesArePrettySortedWithWholeSecondDates)
{
    const FleetHost host = sampleHost();
    ASSERT_TRUE(OrchestrationStore::saveFleet({ host }));
    const QByteArray bytes = readFile(OrchestrationStore::url(QStringLiteral("fleet.json")));
    // Pins the format byte for byte: four-space indent, keys in alphabetical order, slashes
    // escaped as \/, upper-case id without braces, an empty list spread over two lines, and a
    // final newline. A change to the encoder that still loads correctly would fail here.
    const QByteArray expected = "[\n"
                                "    {\n"
                                "        \"capabilities\": [\n"
                                "            \"grok\"\n"
                                "        ],\n"
                                "        \"endpoint\": \"https:\\/\\/build.example\\/api\",\n"
                                "        \"id\": \""
        + host.id.toString(QUuid::WithoutBraces).toUpper().toLatin1()
        + "\",\n"
          "        \"lastSeenAt\": \"2024-01-02T03:04:05Z\",\n"
          "        \"name\": \"Build box\",\n"
          "        \"platform\": \"linux\",\n"
          "        \"preferred\": false,\n"
          "        \"status\": \"offline\",\n"
          "        \"workspacePaths\": [\n"
          "        ]\n"
          "    }\n"
          "]\n";
    // Compared as std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(bytes.toStdString(), expected.toStdString());

    // It loads back with the date cut to the second.
    FleetHost expectedHost = host;
    // The original host still carries .123 seconds and would not equal the loaded one, so the
    // expected copy gets the shortened date.
    expectedHost.lastSeenAt = utcAt("2024-01-02T03:04:05Z");
    EXPECT_EQ(OrchestrationStore::loadFleet(), QList<FleetHost>({ expectedHost }));
}

// Each list goes through its own save and load pair. All dates here are whole seconds, since a
// fraction would be lost on saving and break the equality.
TEST_F(OrchestrationStoreTest, ListsRoundTrip)
{
    AutomationRecipe recipe;
    recipe.id = QUuid::createUuid();
    recipe.name = QStringLiteral("Nightly");
    recipe.prompt = QStringLiteral("Review.");
    recipe.workspaceID = QUuid::createUuid();
    recipe.provider = AgentProvider::codex;
    recipe.trigger = AutomationTrigger::daily;
    recipe.enabled = true;
    recipe.nextRunAt = utcAt("2024-03-01T00:00:00Z");
    ASSERT_TRUE(OrchestrationStore::saveAutomations({ recipe }));
    EXPECT_EQ(OrchestrationStore::loadAutomations(), QList<AutomationRecipe>({ recipe }));

    UsageLedgerEvent event;
    event.id = QUuid::createUuid();
    event.provider = AgentProvider::claude;
    // 37.5 has an exact binary form, so comparing for equality does not depend on rounding.
    event.usedPercent = 37.5;
    event.recordedAt = utcAt("2024-03-01T00:00:00Z");
    ASSERT_TRUE(OrchestrationStore::saveUsageLedger({ event }));
    EXPECT_EQ(OrchestrationStore::loadUsageLedger(), QList<UsageLedgerEvent>({ event }));
    // A round trip alone would pass with any date format the loader understands, so the text in
    // the file is checked too.
    const QByteArray ledger
        = readFile(OrchestrationStore::url(QStringLiteral("usage-ledger.json")));
    EXPECT_TRUE(ledger.contains("\"recordedAt\": \"2024-03-01T00:00:00Z\""))
        << ledger.toStdString();

    ReviewAnnotation note;
    note.id = QUuid::createUuid();
    note.workspaceID = QUuid::createUuid();
    note.threadID = QUuid::createUuid();
    note.filePath = QStringLiteral("src/a.cpp");
    note.body = QStringLiteral("Looks good");
    note.decision = ReviewDecision::accepted;
    note.createdAt = utcAt("2024-03-02T00:00:00Z");
    ASSERT_TRUE(OrchestrationStore::saveReviewAnnotations({ note }));
    EXPECT_EQ(OrchestrationStore::loadReviewAnnotations(), QList<ReviewAnnotation>({ note }));
}

TEST_F(OrchestrationStoreTest, UsageLedgerKeepsTheNewestThousand)
{
    QList<UsageLedgerEvent> events;
    // 1005 events are five over the limit: indexes 0 to 4 are dropped and events[5] becomes the
    // first one kept, with the order unchanged.
    for (int i = 0; i < 1005; ++i) {
        UsageLedgerEvent event;
        event.id = QUuid::createUuid();
        event.provider = AgentProvider::grok;
        // The value is not held to 0..100: the last event has 1004 and must come back equal.
        event.usedPercent = i;
        // Times rise with the index, so the newest events are also the last in the list. The test
        // therefore doesn't tell a cut by date from a cut by position.
        event.recordedAt = utcAt("2024-03-01T00:00:00Z").addSecs(i);
        events << event;
    }
    ASSERT_TRUE(OrchestrationStore::saveUsageLedger(events));
    const QList<UsageLedgerEvent> kept = OrchestrationStore::loadUsageLedger();
    ASSERT_EQ(kept.size(), 1000);
    EXPECT_EQ(kept.first(), events[5]);
    EXPECT_EQ(kept.last(), events.last());
}

TEST_F(OrchestrationStoreTest, UndecodableFilesAreKeptAsideBeforeTheNextSave)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        // Returns only the count, which lets loaders with different element types share one table.
        std::function<qsizetype()> load;
    };
    // The ways a file can fail to decode: broken JSON, a date that is not strict, an unknown
    // platform name, an object where a list belongs, and an empty file. One bad entry is enough to
    // reject the whole list.
    const Case cases[] = {
        { "usage-ledger.json", "{ not json",
            [] { return OrchestrationStore::loadUsageLedger().size(); } },
        // A date with a fraction fails the whole file.
        { "usage-ledger.json",
            R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","provider":"grok","exhausted":false,)"
            R"("recordedAt":"2024-01-02T03:04:05.5Z"}])",
            [] { return OrchestrationStore::loadUsageLedger().size(); } },
        { "fleet.json",
            R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"x","platform":"beos",)"
            R"("status":"online","capabilities":[],"workspacePaths":[],"preferred":false}])",
            [] { return OrchestrationStore::loadFleet().size(); } },
        { "automations.json", R"({"not":"a list"})",
            [] { return OrchestrationStore::loadAutomations().size(); } },
        { "review-annotations.json", "",
            [] { return OrchestrationStore::loadReviewAnnotations().size(); } },
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        // usage-ledger.json appears twice in the table, so a copy left from the first case would
        // spoil the count of one in the second.
        QDir(OrchestrationStore::folder()).removeRecursively();
        const QString path = OrchestrationStore::url(name);
        writeFile(path, c.content);
        // The load itself moves the file aside; no save is needed to trigger it.
        EXPECT_EQ(c.load(), 0);
        const QStringList kept = corruptCopies(OrchestrationStore::folder(), name);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(
            readFile(OrchestrationStore::folder() + QLatin1Char('/') + kept.first()), c.content);
        // The original name must be free after the load. Otherwise the next save would overwrite
        // the only copy of the user's data.
        EXPECT_FALSE(QFileInfo::exists(path));
        // The owner starts from the empty list and saves; what the user had stays aside.
        ASSERT_TRUE(OrchestrationStore::save(QJsonArray {}, path));
        // The file now holds a valid empty list. It also loads as zero entries, but must not be
        // treated as corrupt.
        EXPECT_EQ(c.load(), 0);
        // Comparing names, not just the count, shows that neither the save nor the second load
        // added, removed or renamed a copy.
        EXPECT_EQ(corruptCopies(OrchestrationStore::folder(), name), kept);
    }
}

TEST_F(OrchestrationStoreTest, UnreadableFileIsLeftWhereItIs)
{
    const QString path = OrchestrationStore::url(QStringLiteral("fleet.json"));
    // Opening a folder for reading fails, which says nothing about its content. The loader must
    // then return an empty list without renaming anything, unlike for a file it could read but not
    // decode.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    EXPECT_TRUE(OrchestrationStore::loadFleet().isEmpty());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(
        corruptCopies(OrchestrationStore::folder(), QStringLiteral("fleet.json")).isEmpty());
}

TEST_F(OrchestrationStoreTest, ProjectContextLivesInLowerCaseFileAndLoadsBack)
{
    // Given in upper case on purpose: file names use the lower-case form, while ids written inside
    // the JSON are upper case.
    const QUuid workspace
        = QUuid::fromString(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(OrchestrationStore::contextFileName(workspace),
        QStringLiteral("contexts/e621e1f8-c36c-495a-93fc-0c247a3e6e5f.json"));

    ProjectContextProfile profile = ProjectContextProfile::createEmpty(
        QDateTime::fromMSecsSinceEpoch(1704164645900, Qt::UTC));
    profile.setInstructions(
        QStringLiteral("Use tabs."), QDateTime::fromMSecsSinceEpoch(1704164645900, Qt::UTC));
    // This time is 03:03:20.250, 45 seconds before the 03:04:05.900 used above. Since updatedAt
    // follows the last call and not the latest time, it moves backwards here.
    profile.appendDecision(QStringLiteral("DB"), QStringLiteral("Postgres"),
        QDateTime::fromMSecsSinceEpoch(1704164600250, Qt::UTC));
    ::umask(0);
    // Three things are created by this one call under an open umask: the store folder, the
    // contexts folder inside it and the file. Each must come out private.
    ASSERT_TRUE(OrchestrationStore::saveProjectContext(profile, workspace));
    const QString path = OrchestrationStore::folder()
        + QStringLiteral("/contexts/e621e1f8-c36c-495a-93fc-0c247a3e6e5f.json");
    EXPECT_EQ(fileMode(path), 0600);
    EXPECT_EQ(fileMode(OrchestrationStore::folder() + QStringLiteral("/contexts")), 0700);
    EXPECT_EQ(fileMode(OrchestrationStore::folder()), 0700);

    ProjectContextProfile expected = profile;
    // The decision came last, so it dates the profile.
    expected.updatedAt = utcAt("2024-01-02T03:03:20Z");
    // Only the stored dates lose their fraction, 20.250 becoming 20; everything else must equal
    // the profile that was saved.
    expected.decisions[0].createdAt = utcAt("2024-01-02T03:03:20Z");
    const ProjectContextProfile loaded = OrchestrationStore::loadStoredProjectContext(workspace);
    EXPECT_EQ(loaded, expected) << OrchestrationStore::encode(loaded.toJson()).toStdString()
                                << OrchestrationStore::encode(expected.toJson()).toStdString();
    // Hooks that were never set must stay absent after loading and not turn into an empty value.
    EXPECT_FALSE(OrchestrationStore::loadStoredProjectContext(workspace).hooks.has_value());
}

TEST_F(OrchestrationStoreTest, MissingOrCorruptContextGivesEmptyProfileDatedNow)
{
    // A fixed clock makes "now" comparable: an empty profile built by the loader must carry
    // exactly this time.
    auto clock = std::make_shared<FakeClock>(utcAt("2030-05-06T07:08:09Z"));
    Clock::setShared(clock);
    const QUuid workspace = QUuid::createUuid();
    EXPECT_EQ(OrchestrationStore::loadStoredProjectContext(workspace),
        ProjectContextProfile::createEmpty(utcAt("2030-05-06T07:08:09Z")));

    const QString path = OrchestrationStore::url(OrchestrationStore::contextFileName(workspace));
    // Valid JSON with usable instructions, yet the missing date rejects the whole profile, so "x"
    // does not show up in the loaded result.
    const QByteArray stored = R"({"instructions":"x","pinnedFiles":[],"decisions":[],)"
                              R"("discoveredSources":[]})"; // no updatedAt
    writeFile(path, stored);
    const ProjectContextProfile loaded = OrchestrationStore::loadStoredProjectContext(workspace);
    EXPECT_EQ(loaded, ProjectContextProfile::createEmpty(utcAt("2030-05-06T07:08:09Z")));
    // The copy is set aside next to the file, in the contexts folder, not in the store's top
    // folder.
    const QStringList kept = corruptCopies(QFileInfo(path).path(), QFileInfo(path).fileName());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path).path() + QLatin1Char('/') + kept.first()), stored);
    // Saving the replacement profile must leave the user's earlier text in the set-aside copy.
    ASSERT_TRUE(OrchestrationStore::saveProjectContext(loaded, workspace));
    EXPECT_EQ(corruptCopies(QFileInfo(path).path(), QFileInfo(path).fileName()), kept);
}

// ---- guidance discovery ----

namespace {

// The project is a subfolder of the temporary directory, which leaves room beside it for files
// outside the project and for an alias link. QTemporaryDir removes all of it after each test. The
// store folder is not cleared here, so a test that saves has to do that itself.
class GuidanceDiscoveryTest : public ::testing::Test
{
protected:
    QString root() const { return m_dir.path() + QStringLiteral("/project"); }
    QString file(const QString &relative) const { return root() + QLatin1Char('/') + relative; }
    void put(const QString &relative, const QByteArray &content) const
    {
        writeFile(file(relative), content);
    }
    // Keeps the order of the sources, so comparing the result also checks the order of discovery.
    QStringList paths(const QList<ProjectContextSource> &sources) const
    {
        QStringList out;
        for (const ProjectContextSource &source : sources)
            out << source.path;
        return out;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(GuidanceDiscoveryTest, FixedOrderTitlesSummariesAndDates)
{
    // The files are written in exactly the reverse of the expected order, so neither creation
    // order nor modification time can produce the right result by chance.
    put(QStringLiteral(".cursor/rules/Style.MDC"), "Use four spaces.");
    put(QStringLiteral(".github/copilot-instructions.md"), "Be brief.");
    put(QStringLiteral(".cursorrules"), "No magic numbers.");
    put(QStringLiteral("README.md"), "\n\n  Project readme \n\n");
    put(QStringLiteral("CLAUDE.md"), "Claude notes");
    put(QStringLiteral("AGENTS.md"), "Agent notes");
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(root());
    EXPECT_EQ(paths(sources),
        QStringList(
            { QStringLiteral("AGENTS.md"), QStringLiteral("CLAUDE.md"), QStringLiteral("README.md"),
                QStringLiteral(".cursorrules"), QStringLiteral(".github/copilot-instructions.md"),
                QStringLiteral(".cursor/rules/Style.MDC") }));
    QStringList titles;
    for (const ProjectContextSource &source : sources)
        titles << source.title;
    // A title is the file name without its last extension. The leading dot of .cursorrules does
    // not start an extension, so that name stays whole.
    EXPECT_EQ(titles,
        QStringList({ QStringLiteral("AGENTS"), QStringLiteral("CLAUDE"), QStringLiteral("README"),
            QStringLiteral(".cursorrules"), QStringLiteral("copilot-instructions"),
            QStringLiteral("Style") }));
    // Blank lines and spaces around the text are trimmed away.
    EXPECT_EQ(sources[2].summary, QStringLiteral("Project readme"));
    ASSERT_TRUE(sources[0].modifiedAt);
    EXPECT_EQ(*sources[0].modifiedAt, QFileInfo(file(QStringLiteral("AGENTS.md"))).lastModified());
    // QDateTime equality compares the instant and ignores the time zone form, so UTC has to be
    // checked separately.
    EXPECT_EQ(sources[0].modifiedAt->timeSpec(), Qt::UTC);
    // A trailing slash on the project path changes nothing.
    EXPECT_EQ(OrchestrationStore::discoverContextSources(root() + QLatin1Char('/')), sources);
}

TEST_F(GuidanceDiscoveryTest, RulesFolderTakesMdMdcAndTxtOneLevelDeep)
{
    put(QStringLiteral(".cursor/rules/Style.MDC"), "style");
    put(QStringLiteral(".cursor/rules/notes.txt"), "notes");
    // Hidden files count too, so the folder listing has to include them.
    put(QStringLiteral(".cursor/rules/.hidden.md"), "hidden");
    put(QStringLiteral(".cursor/rules/readme.markdown"), "no");
    put(QStringLiteral(".cursor/rules/nested/deep.md"), "no");
    // The name is only a leading dot and letters, with no extension to match, so it is left out.
    put(QStringLiteral(".cursor/rules/.md"), "no extension");
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(root());
    QStringList found = paths(sources);
    found.sort(); // the folder listing's order is not fixed
    EXPECT_EQ(found,
        QStringList(
            { QStringLiteral(".cursor/rules/.hidden.md"), QStringLiteral(".cursor/rules/Style.MDC"),
                QStringLiteral(".cursor/rules/notes.txt") }));
    for (const ProjectContextSource &source : sources) {
        if (source.path.endsWith(QStringLiteral("notes.txt"))) {
            EXPECT_EQ(source.title, QStringLiteral("notes"));
        }
        if (source.path.endsWith(QStringLiteral(".hidden.md"))) {
            EXPECT_EQ(source.title, QStringLiteral(".hidden"));
        }
    }
}

TEST_F(GuidanceDiscoveryTest, SizeEncodingAndBlankFiles)
{
    // The size limit includes its bound: 1000000 bytes is accepted, while the 1000001 bytes of
    // .cursorrules below are not.
    put(QStringLiteral("AGENTS.md"), QByteArray(1000000, 'a'));
    // In UTF-8 the byte E9 must be followed by two continuation bytes. Here a space follows, so
    // the text is invalid and the file is skipped rather than shown with replacement characters.
    put(QStringLiteral("CLAUDE.md"), "caf\xe9 in Latin-1");
    // The length is given explicitly because the string would otherwise end at the first NUL. NULs
    // count as blank here, so nothing remains and the file is skipped.
    put(QStringLiteral("README.md"), QByteArray(" \n\0\0 \t\n\0", 8));
    put(QStringLiteral(".cursorrules"), QByteArray(1000001, 'b'));
    // A NUL inside real text does not reject the file; it is dropped, giving "ab".
    put(QStringLiteral(".github/copilot-instructions.md"), QByteArray("a\0b", 3));
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(root());
    EXPECT_EQ(paths(sources),
        QStringList(
            { QStringLiteral("AGENTS.md"), QStringLiteral(".github/copilot-instructions.md") }));
    EXPECT_EQ(sources[0].summary, QString(1600, QLatin1Char('a')));
    EXPECT_EQ(sources[1].summary, QStringLiteral("ab"));
}

TEST_F(GuidanceDiscoveryTest, SummaryIsTheFirst1600UserPerceivedCharacters)
{
    QString text = QStringLiteral("\n\n");
    // Each "e" plus combining accent is two UTF-16 units but one visible character. The 1600 kept
    // are therefore 3200 units; cutting at 1600 units would keep only 800 characters. The line
    // breaks at the start must not use up any of the count.
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("e\u0301");
    text += QStringLiteral("\n\n");
    put(QStringLiteral("AGENTS.md"), text.toUtf8());
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(root());
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].summary, QStringLiteral("e\u0301").repeated(1600));
}

TEST_F(GuidanceDiscoveryTest, LinksPointingOutsideTheProjectAreSkipped)
{
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    writeFile(outside + QStringLiteral("/secret.txt"), "private key material");
    writeFile(outside + QStringLiteral("/rules/leak.md"), "outside rules");
    put(QStringLiteral("docs/agents.md"), "inside target");
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral(".cursor"))));
    // An absolute link and, below, a relative one lead to the same outside file, so the check has
    // to look at where a link ends and not at how it is written.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/secret.txt"), file(QStringLiteral("AGENTS.md"))));
    ASSERT_TRUE(
        QFile::link(QStringLiteral("../outside/secret.txt"), file(QStringLiteral("README.md"))));
    // This target lies inside the project, so the link is followed. The source keeps the link's
    // own path and title but has the target's text.
    ASSERT_TRUE(QFile::link(QStringLiteral("docs/agents.md"), file(QStringLiteral("CLAUDE.md"))));
    // Here the folder is the link, while leak.md inside it is a plain file. Checking only the file
    // itself for being a link would let it through.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/rules"), file(QStringLiteral(".cursor/rules"))));
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(root());
    EXPECT_EQ(paths(sources), QStringList({ QStringLiteral("CLAUDE.md") }));
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].summary, QStringLiteral("inside target"));
    EXPECT_EQ(sources[0].title, QStringLiteral("CLAUDE"));
}

TEST_F(GuidanceDiscoveryTest, ProjectReachedThroughALinkStillWorks)
{
    put(QStringLiteral("AGENTS.md"), "Agent notes");
    const QString alias = m_dir.path() + QStringLiteral("/alias");
    // Resolved file paths lie under the real folder, not under the alias. The project path must be
    // resolved too, or its own files would look as if they were outside.
    ASSERT_TRUE(QFile::link(root(), alias));
    const QList<ProjectContextSource> sources = OrchestrationStore::discoverContextSources(alias);
    EXPECT_EQ(paths(sources), QStringList({ QStringLiteral("AGENTS.md") }));
    EXPECT_TRUE(OrchestrationStore::discoverContextSources(m_dir.path() + QStringLiteral("/none"))
                    .isEmpty());
}

TEST_F(GuidanceDiscoveryTest, LoadProjectContextReplacesDiscoveredSources)
{
    // This fixture has no setup for the store folder, so files left by other tests are removed
    // here.
    QDir(OrchestrationStore::folder()).removeRecursively();
    const QUuid workspace = QUuid::createUuid();
    ProjectContextProfile stored
        = ProjectContextProfile::createEmpty(utcAt("2024-01-01T00:00:00Z"));
    stored.instructions = QStringLiteral("Keep it small.");
    // An entry with no file behind it in the project, so it can only come from the stored profile.
    stored.discoveredSources = { ProjectContextSource {
        QStringLiteral("OLD.md"), QStringLiteral("OLD"), QStringLiteral("stale"), std::nullopt } };
    ASSERT_TRUE(OrchestrationStore::saveProjectContext(stored, workspace));
    put(QStringLiteral("AGENTS.md"), "Agent notes");
    // Combines both halves: instructions come from the stored profile, while the sources come from
    // a fresh look at the project and replace the stored list instead of adding to it.
    const ProjectContextProfile profile = OrchestrationStore::loadProjectContext(workspace, root());
    EXPECT_EQ(profile.instructions, QStringLiteral("Keep it small."));
    EXPECT_EQ(paths(profile.discoveredSources), QStringList({ QStringLiteral("AGENTS.md") }));
    // The stored file is not touched by a discovery.
    EXPECT_EQ(paths(OrchestrationStore::loadStoredProjectContext(workspace).discoveredSources),
        QStringList({ QStringLiteral("OLD.md") }));
    QDir(OrchestrationStore::folder()).removeRecursively();
}
