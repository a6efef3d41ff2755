/*
 * Checks how ExternalSessionImporter cleans titles, words the import message and merges sessions
 * into workspaces. merge() changes the workspace list it is given and returns how many threads
 * that one call imported or updated. No process runs, and the current time is passed in as an
 * argument, so each expected date can be worked out from kNow. Repeated merges into the same list
 * show what counts as an update and what has to survive one.
 */
#include "providers/ExternalSessionImporter.h"

#include <gtest/gtest.h>

namespace kestrove::providers {
namespace {

using model::AgentProvider;
using model::ExternalProviderSession;
using model::ExternalSessionActivity;

// A fixed time, so that importedAt and lastSeenAt can be compared exactly.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

// Builds a session updated updatedOffset seconds from kNow and created 100 seconds before that: an
// offset of -20 gives kNow-20 and kNow-120. The title is untidy on purpose, so that merging has to
// clean it: for the id "old" it must become "Title of old". The source label is "Codex" whatever
// the provider.
ExternalProviderSession session(AgentProvider provider, const QString &id, const QString &path,
    qint64 updatedOffset, ExternalSessionActivity activity = ExternalSessionActivity::recent)
{
    ExternalProviderSession s;
    s.provider = provider;
    s.sessionID = id;
    s.title = QStringLiteral("  Title \n of\t") + id;
    s.workspacePath = path;
    s.createdAt = kNow.addSecs(updatedOffset - 100);
    s.updatedAt = kNow.addSecs(updatedOffset);
    s.activity = activity;
    s.sourceLabel = QStringLiteral("Codex");
    return s;
}

TEST(SessionImporterTest, CleanedTitles)
{
    // A title of nothing but whitespace is replaced by a default named after the provider.
    EXPECT_EQ(ExternalSessionImporter::cleanedTitle(QStringLiteral(" \n \t"), AgentProvider::glm),
        QStringLiteral("GLM session"));
    // Line breaks, tabs and repeated spaces inside the title each shrink to one space, and the
    // ends are trimmed.
    EXPECT_EQ(ExternalSessionImporter::cleanedTitle(
                  QStringLiteral("  fix\nthe\t  build  "), AgentProvider::codex),
        QStringLiteral("fix the build"));
    const QString hundred = QString(100, QLatin1Char('a'));
    // Titles are cut at 88 characters, with no ellipsis added.
    EXPECT_EQ(
        ExternalSessionImporter::cleanedTitle(hundred, AgentProvider::codex), hundred.left(88));
    // Counted in user-perceived characters: an accented letter of two code points is one.
    QString accented;
    for (int i = 0; i < 90; ++i)
        accented += QStringLiteral("e\u0301");
    // 90 letters of two code units each make 180 units. The cut keeps 88 letters, which is 176
    // units; counting code units instead would leave only 44 letters.
    EXPECT_EQ(
        ExternalSessionImporter::cleanedTitle(accented, AgentProvider::codex), accented.left(176));
}

TEST(SessionImporterTest, ImportMessage)
{
    auto s = session(AgentProvider::codex, QStringLiteral("a"), QStringLiteral("/w"), 0);
    const QString base
        = QStringLiteral("Imported from Codex. Open this task to continue the "
                         "provider's existing session; kestrove will attach only when you use it.");
    // Unknown activity is treated like idle and recent: the warning about another app is added for
    // active sessions only.
    for (auto activity : { ExternalSessionActivity::idle, ExternalSessionActivity::recent,
             ExternalSessionActivity::unknown }) {
        s.activity = activity;
        EXPECT_EQ(ExternalSessionImporter::importMessage(s), base);
    }
    s.activity = ExternalSessionActivity::active;
    EXPECT_EQ(ExternalSessionImporter::importMessage(s),
        base
            + QStringLiteral(" It may still be active in another app, so avoid sending from both "
                             "apps at the same time."));
}

TEST(SessionImporterTest, TwoNewSessionsMakeOneWorkspaceWithTheOlderFirst)
{
    QList<model::Workspace> workspaces;
    // The two paths are spelled differently, "/p/x/" and "/p/./x", but both clean to "/p/x" and so
    // share one new workspace. The newer session comes first in the input, and the older one must
    // still end up first among the threads.
    const auto summary = ExternalSessionImporter::merge(
        { session(AgentProvider::codex, QStringLiteral("new"), QStringLiteral("/p/x/"), -10),
            session(AgentProvider::codex, QStringLiteral("old"), QStringLiteral("/p/./x"), -20) },
        workspaces, kNow);
    EXPECT_EQ(summary.imported, 2);
    EXPECT_EQ(summary.updated, 0);
    ASSERT_EQ(workspaces.size(), 1);
    EXPECT_EQ(workspaces.at(0).path, QStringLiteral("/p/x"));
    // The workspace is named after the last part of its path.
    EXPECT_EQ(workspaces.at(0).name, QStringLiteral("x"));
    ASSERT_EQ(workspaces.at(0).threads.size(), 2);
    const model::ChatThread &first = workspaces.at(0).threads.at(0);
    EXPECT_EQ(first.sessionID(AgentProvider::codex), QStringLiteral("old"));
    EXPECT_EQ(first.title, QStringLiteral("Title of old"));
    // The thread takes its dates from the session; the time of the merge goes only into importedAt
    // and lastSeenAt.
    EXPECT_EQ(first.updatedAt, kNow.addSecs(-20));
    EXPECT_EQ(first.createdAt, kNow.addSecs(-120));
    EXPECT_EQ(first.importedSession->importedAt, kNow);
    EXPECT_EQ(first.importedSession->lastSeenAt, kNow);
    // An imported thread starts with a single system entry, dated by the session's last update and
    // not by the import.
    ASSERT_EQ(first.entries.size(), 1);
    EXPECT_EQ(first.entries.at(0).kind, model::ChatEntryKind::system);
    EXPECT_EQ(first.entries.at(0).createdAt, kNow.addSecs(-20));
    EXPECT_EQ(first.entries.at(0).provider, AgentProvider::codex);
}

TEST(SessionImporterTest, RefreshesKeepTheProviderATaskWasHandedTo)
{
    QList<model::Workspace> workspaces;
    auto s = session(AgentProvider::codex, QStringLiteral("a"), QStringLiteral("/w"), -50);
    ExternalSessionImporter::merge({ s }, workspaces, kNow);
    // Acts as a hand-off to another provider after the import. The merges below find the thread by
    // its Codex session and must not set lastProvider back.
    workspaces[0].threads[0].lastProvider = AgentProvider::claude;

    // Only lastSeenAt moves: nothing counted.
    auto summary = ExternalSessionImporter::merge({ s }, workspaces, kNow.addSecs(30));
    EXPECT_EQ(summary.imported + summary.updated, 0);
    const model::ChatThread &thread = workspaces.at(0).threads.at(0);
    EXPECT_EQ(thread.lastProvider, AgentProvider::claude);
    EXPECT_EQ(thread.importedSession->importedAt, kNow);
    EXPECT_EQ(thread.importedSession->lastSeenAt, kNow.addSecs(30));

    s.activity = ExternalSessionActivity::active;
    // A change of activity alone counts as an update, although updatedAt is still kNow-50.
    summary = ExternalSessionImporter::merge({ s }, workspaces, kNow.addSecs(60));
    EXPECT_EQ(summary.updated, 1);
    s.updatedAt = kNow;
    summary = ExternalSessionImporter::merge({ s }, workspaces, kNow.addSecs(60));
    // One again and not two, because each summary covers its own merge. This time the change is
    // updatedAt moving from kNow-50 to kNow.
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(workspaces.at(0).threads.at(0).updatedAt, kNow);
    // The session was matched on each merge, so no second thread was added for it.
    EXPECT_EQ(workspaces.at(0).threads.size(), 1);
    EXPECT_EQ(workspaces.at(0).threads.at(0).lastProvider, AgentProvider::claude);
}

TEST(SessionImporterTest, LegacyGrokMatch)
{
    model::Workspace workspace = model::Workspace::create(QStringLiteral("/w"));
    model::ChatThread legacy = model::ChatThread::create(QStringLiteral("Old"));
    // This thread has its id only in the old single field and no ids per provider, so a Grok
    // session with the id g1 may claim it.
    legacy.sessionId = QStringLiteral("g1");
    model::ChatThread other = model::ChatThread::create(QStringLiteral("Other"));
    // The old field says g2, but the id stored for Grok is g9. The stored one wins, so session g2
    // does not match this thread.
    other.sessionId = QStringLiteral("g2");
    other.providerSessionIDs
        = QMap<QString, QString> { { QStringLiteral("grok"), QStringLiteral("g9") } };
    workspace.threads = { legacy, other };
    QList<model::Workspace> workspaces { workspace };
    const int before = int(workspaces.at(0).threads.size());

    const auto summary = ExternalSessionImporter::merge(
        { session(AgentProvider::grok, QStringLiteral("g1"), QStringLiteral("/w"), -5),
            session(AgentProvider::grok, QStringLiteral("g2"), QStringLiteral("/w"), -6) },
        workspaces, kNow);
    EXPECT_EQ(summary.updated, 1);
    EXPECT_EQ(summary.imported, 1); // g2: its thread holds another Grok id
    ASSERT_EQ(workspaces.at(0).threads.size(), before + 1);
    // The thread created for g2 goes in front of the existing ones, which moves the legacy thread
    // from index 0 to 1.
    const model::ChatThread &matched = workspaces.at(0).threads.at(1);
    // A match keeps the thread's own title and records the session id under "grok".
    EXPECT_EQ(matched.title, QStringLiteral("Old"));
    EXPECT_EQ(matched.providerSessionIDs->value(QStringLiteral("grok")), QStringLiteral("g1"));
}

TEST(SessionImporterTest, WorkspacePathsCompareAsStoredText)
{
    // The incoming path is cleaned but the stored one is compared as it stands. "/w/" and "/w"
    // therefore differ as text, and the session gets a second workspace.
    model::Workspace stored = model::Workspace::create(QStringLiteral("/w/"));
    stored.threads.clear();
    QList<model::Workspace> workspaces { stored };
    ExternalSessionImporter::merge(
        { session(AgentProvider::kimi, QStringLiteral("k"), QStringLiteral("/w"), 0) }, workspaces,
        kNow);
    ASSERT_EQ(workspaces.size(), 2);
    EXPECT_EQ(workspaces.at(1).path, QStringLiteral("/w"));
}

} // namespace
} // namespace kestrove::providers
