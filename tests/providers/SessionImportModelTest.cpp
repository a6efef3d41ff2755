/*
 * Imports OpenCode sessions through a started AppModel and checks what reaches the model, the
 * saved workspaces and the workspace list. Each test plants a listing as the reply to the opencode
 * command, starts the model or asks for a refresh, waits until the work has settled, and counts
 * the listing calls that were recorded. A listing has to be planted before the scan that is to
 * read it. Tests that need a quiet start therefore plant an empty listing first and replace it
 * before the refresh.
 */
#include "ProvidersFixture.h"

#include "engine/SettingsKeys.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrove::providers {
namespace {

using model::AgentProvider;

// The command and its arguments joined by underscores, the key under which the reply is planted.
// It has to match the arguments the scan passes, and holdPath() builds on the same text.
const QString kOpenCodeListCall
    = QStringLiteral("opencode_session_list_--format_json_--max-count_100");

class SessionImportModelTest : public testing::ProvidersFixture
{
protected:
    // Turns session scanning on before a test calls startModel(). Only opencode is installed, so
    // sessions can come from no other provider here.
    void SetUp() override
    {
        ProvidersFixture::SetUp();
        m_scanSessions = true;
        install(QStringLiteral("opencode"));
    }

    // OpenCode lists these sessions (id, folder), updated a minute ago each one older.
    void listSessions(const QList<QPair<QString, QString>> &sessions)
    {
        QJsonArray items;
        // The decrement happens after each use, so three sessions get now-60, now-61 and now-62:
        // the list runs from newest to oldest.
        qint64 updated = QDateTime::currentSecsSinceEpoch() - 60;
        for (const auto &[id, folder] : sessions)
            items.append(
                QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("directory"), folder },
                    { QStringLiteral("title"), id }, { QStringLiteral("updatedAt"), updated-- } });
        answer(kOpenCodeListCall, QJsonDocument(items).toJson());
    }

    // Counts the recorded calls whose first argument is "session". Entry 0 of a call is the folder
    // it ran in, so the arguments begin at 1, and the size check passes over calls without
    // arguments.
    int listings() const
    {
        int count = 0;
        for (const QStringList &call : calls(QStringLiteral("opencode")))
            count += call.size() > 1 && call.at(1) == QStringLiteral("session");
        return count;
    }

    // While this file exists the listing call does not finish. Creating it keeps a scan open for
    // as long as a test needs, and removing it lets the scan end.
    QString holdPath() const
    {
        return m_bin + QLatin1Char('/') + kOpenCodeListCall + QStringLiteral(".hold");
    }

    // Finds a thread by the session id in its import record. Threads without such a record are
    // passed over, and null means the session was not imported.
    static const model::ChatThread *importedThread(const engine::AppModel &model, const QString &id)
    {
        for (const auto &workspace : model.workspaces()) {
            for (const auto &thread : workspace.threads) {
                if (thread.importedSession && thread.importedSession->sessionID == id)
                    return &thread;
            }
        }
        return nullptr;
    }
};

TEST_F(SessionImportModelTest, StartUpScansAndStartsTheTimerWhenTheKeyIsAbsent)
{
    const QString folder = makeFolder(QStringLiteral("glm project"));
    listSessions({ { QStringLiteral("s1"), folder } });
    engine::AppModel &model = startModel();
    // Pushes out the pending saves, so that m_lastSaved can be searched below for the imported
    // thread.
    model.flushWorkspaceSaves();

    EXPECT_TRUE(model.externalSessionImportEnabled());
    EXPECT_EQ(listings(), 1);
    EXPECT_TRUE(m_setup->sessionImportTimerActive());
    EXPECT_FALSE(model.externalSessionScanning());
    EXPECT_TRUE(model.externalSessionLastRefresh());
    EXPECT_EQ(model.externalSessionLastImportedCount(), 1);
    // A report comes for each of seven providers, though only opencode is installed.
    EXPECT_EQ(model.externalSessionReports().size(), 7);
    // OpenCode's sessions are reported under the glm provider.
    EXPECT_EQ(model.externalSessionReports().value(AgentProvider::glm).state,
        model::ExternalSessionDiscoveryState::available(1));
    ASSERT_TRUE(importedThread(model, QStringLiteral("s1")));
    bool stored = false;
    for (const auto &workspace : m_lastSaved) {
        for (const auto &thread : workspace.threads)
            stored = stored
                || (thread.importedSession
                    && thread.importedSession->sessionID == QStringLiteral("s1"));
    }
    EXPECT_TRUE(stored);

    // A second scan finds nothing new: nothing imported, nothing saved.
    const int saves = m_saveCount;
    model.refreshExternalSessions();
    settle();
    // The listing did run again, so the zero below comes from recognising s1 and not from a
    // skipped scan.
    EXPECT_EQ(listings(), 2);
    EXPECT_EQ(model.externalSessionLastImportedCount(), 0);
    EXPECT_EQ(m_saveCount, saves);
}

TEST_F(SessionImportModelTest, TheSwitchActsOnlyOnAChange)
{
    listSessions({});
    engine::AppModel &model = startModel();
    ASSERT_EQ(listings(), 1);

    // With no stored key the import is already on, so this is no change and must not cause a
    // second listing.
    model.setExternalSessionImportEnabled(true);
    settle();
    EXPECT_EQ(listings(), 1);
    EXPECT_TRUE(m_setup->sessionImportTimerActive());

    model.setExternalSessionImportEnabled(false);
    settle();
    EXPECT_FALSE(m_setup->sessionImportTimerActive());
    EXPECT_TRUE(m_defaults->hasBool(engine::keys::externalSessionImport));
    // The fallback is true, so a false result can only come from a stored value.
    EXPECT_FALSE(m_defaults->boolean(engine::keys::externalSessionImport, true));
    EXPECT_EQ(listings(), 1);

    model.setExternalSessionImportEnabled(true);
    settle();
    EXPECT_EQ(listings(), 2);
    EXPECT_TRUE(m_setup->sessionImportTimerActive());
}

TEST_F(SessionImportModelTest, OffDuringAScanStillMergesAndSavesAndARefreshThenIsDropped)
{
    // The scan at start reads an empty listing; the one planted after it is left for the refresh.
    listSessions({});
    engine::AppModel &model = startModel();
    const QString folder = makeFolder(QStringLiteral("later"));
    listSessions({ { QStringLiteral("late"), folder } });
    kestrove::testing::writeFile(holdPath(), "");

    model.refreshExternalSessions();
    EXPECT_TRUE(model.externalSessionScanning());
    // Waits until the held call is recorded, so the listing is really under way when the refresh
    // and the switch-off come.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return listings() == 2; }));
    // Asked for during a running scan, this refresh is dropped and not queued: the count is still
    // 2 once everything has settled.
    model.refreshExternalSessions();
    model.setExternalSessionImportEnabled(false);
    EXPECT_FALSE(m_setup->sessionImportTimerActive());

    // Releases the held listing. The scan began before the switch went off, so its result must
    // still be merged and saved.
    QFile::remove(holdPath());
    ASSERT_TRUE(
        kestrove::testing::waitUntil([&] { return !model.externalSessionScanning(); }, 10000));
    settle();
    EXPECT_EQ(listings(), 2);
    EXPECT_TRUE(importedThread(model, QStringLiteral("late")));
    model.flushWorkspaceSaves();
    bool stored = false;
    for (const auto &workspace : m_lastSaved)
        stored = stored || workspace.path == folder;
    EXPECT_TRUE(stored);
}

TEST_F(SessionImportModelTest, AnImportWithNoSelectionSelectsTheFirstWorkspaceAndThread)
{
    listSessions({});
    engine::AppModel &model = startModel();
    // Clears the selection first; otherwise a selection left from the start would hide whether the
    // import makes one.
    model.selectExecution(std::nullopt, std::nullopt);
    ASSERT_FALSE(model.selectedWorkspaceID());
    listSessions({ { QStringLiteral("n1"), makeFolder(QStringLiteral("one")) } });

    model.refreshExternalSessions();
    settle();
    ASSERT_FALSE(model.workspaces().isEmpty());
    const model::Workspace &first = model.workspaces().first();
    EXPECT_EQ(model.selectedWorkspaceID(), first.id);
    // A first workspace without threads is accepted too, and then no thread may be selected.
    if (first.threads.isEmpty()) {
        EXPECT_FALSE(model.selectedThreadID());
    } else {
        EXPECT_EQ(model.selectedThreadID(), first.threads.first().id);
    }
}

TEST_F(SessionImportModelTest, AnImportAppendsWorkspaceRowsWithoutAReset)
{
    listSessions({});
    engine::AppModel &model = startModel();
    int resets = 0;
    int inserted = 0;
    // Connected after the start, so only signals caused by the refresh are counted. One session in
    // one new folder must give a single insertion, and a reset would count as a failure.
    QObject::connect(model.workspaceList(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model.workspaceList(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    listSessions({ { QStringLiteral("r1"), makeFolder(QStringLiteral("rows")) } });
    model.refreshExternalSessions();
    settle();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserted, 1);
}

} // namespace
} // namespace kestrove::providers
