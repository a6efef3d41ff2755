// The inspector's file service: discovery and previews run on the pool and answer on the
// main thread, newest request only.
#include "safety/ArtifactService.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace kestrove::safety {
namespace {

using kestrove::testing::waitUntil;

// The ID is a parameter because the tests send the same ID again with other text, as a growing
// tool call would.
model::ChatEntry toolEntry(const QString &id, const QString &json)
{
    model::ChatEntry entry;
    entry.id = id;
    entry.kind = model::ChatEntryKind::tool;
    entry.text = json;
    return entry;
}

class ArtifactServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running without a folder.
        ASSERT_TRUE(m_dir.isValid());
        m_folder = QDir::cleanPath(m_dir.path());
        // All three files hold the same five bytes, whatever their suffix; the preview test counts
        // on that text.
        for (const char *name : { "out.png", "notes.md", "README.md" })
            kestrove::testing::writeFile(
                m_folder + QLatin1Char('/') + QLatin1String(name), "text\n");
        // The service is also the context object, so both lambdas run on the thread it lives on,
        // the one running the test. The lists they fill therefore need no lock.
        QObject::connect(&m_service, &ArtifactService::discovered, &m_service,
            [this](const ArtifactService::Discovery &d) { m_discoveries.append(d); });
        QObject::connect(&m_service, &ArtifactService::previewRead, &m_service,
            [this](const ArtifactService::Preview &p) { m_previews.append(p); });
    }

    // Each request asks for one candidate that exists, README.md, and one that does not,
    // index.html. Requests of one test share the thread ID, so a later one continues the same
    // conversation.
    ArtifactService::DiscoveryRequest request(const QList<model::ChatEntry> &entries) const
    {
        ArtifactService::DiscoveryRequest r;
        r.workspacePath = m_folder;
        r.threadID = m_thread;
        r.entries = entries;
        r.candidateNames = { QStringLiteral("README.md"), QStringLiteral("index.html") };
        return r;
    }

    // Sorted, so comparisons made through this helper check which files were found and not their
    // order.
    static QStringList names(const QList<ProjectArtifact> &artifacts)
    {
        QStringList list;
        for (const auto &artifact : artifacts)
            list << artifact.url.fileName();
        list.sort();
        return list;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    QUuid m_thread = QUuid::createUuid();
    ArtifactService m_service;
    QList<ArtifactService::Discovery> m_discoveries;
    QList<ArtifactService::Preview> m_previews;
};

TEST_F(ArtifactServiceTest, FindsTheFilesToolsNamedAndTheCandidatesThatExist)
{
    // out.png is on disk and gone.txt is not, so one artifact is expected. notes.md is there too
    // but no entry names it.
    m_service.discover(
        request({ toolEntry(QStringLiteral("T1"), QStringLiteral(R"({"path":"out.png"})")),
            toolEntry(QStringLiteral("T2"), QStringLiteral(R"({"path":"gone.txt"})")) }));
    ASSERT_TRUE(waitUntil([&] { return m_discoveries.size() == 1; }));
    const auto &found = m_discoveries.first();
    EXPECT_EQ(found.workspacePath, m_folder);
    EXPECT_EQ(names(found.artifacts), QStringList { QStringLiteral("out.png") });
    EXPECT_EQ(found.artifacts.first().source, ProjectArtifact::Source::agent);
    EXPECT_EQ(names(found.candidates), QStringList { QStringLiteral("README.md") });
    EXPECT_EQ(found.candidates.first().source, ProjectArtifact::Source::project);

    // An entry whose text changed (a streamed tool call) is read again; the others come
    // from what was read before.
    m_service.discover(
        request({ toolEntry(QStringLiteral("T1"), QStringLiteral(R"({"path":"out.png"})")),
            toolEntry(QStringLiteral("T2"), QStringLiteral(R"({"path":"notes.md"})")) }));
    // The first answer stays in the list, so the second one is awaited as a count of two and read
    // with last().
    ASSERT_TRUE(waitUntil([&] { return m_discoveries.size() == 2; }));
    // T2 kept its ID and changed its text. If results were remembered by ID alone, T2 would still
    // stand for gone.txt and notes.md would be missing.
    EXPECT_EQ(names(m_discoveries.last().artifacts),
        (QStringList { QStringLiteral("notes.md"), QStringLiteral("out.png") }));
}

TEST_F(ArtifactServiceTest, OnlyTheNewestDiscoveryAnswers)
{
    // Both calls are made before control returns to the event loop, so the first request is
    // already outdated when any answer could be delivered.
    m_service.discover(
        request({ toolEntry(QStringLiteral("T1"), QStringLiteral(R"({"path":"out.png"})")) }));
    m_service.discover(
        request({ toolEntry(QStringLiteral("T1"), QStringLiteral(R"({"path":"notes.md"})")) }));
    ASSERT_TRUE(waitUntil([&] { return !m_discoveries.isEmpty(); }));
    // One answer has arrived, but a worker for the older request may still be busy. Waiting for
    // the pool and then delivering queued events gives a wrong second answer its chance to show up
    // before the count is checked.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    ASSERT_EQ(m_discoveries.size(), 1);
    EXPECT_EQ(names(m_discoveries.first().artifacts), QStringList { QStringLiteral("notes.md") });
}

TEST_F(ArtifactServiceTest, WithoutAFolderNothingIsFound)
{
    auto r = request({ toolEntry(QStringLiteral("T1"), QStringLiteral(R"({"path":"out.png"})")) });
    // The request still names out.png and README.md, which exist in the fixture's folder. An
    // answer must come all the same, with both lists empty, so a caller is not left waiting.
    r.workspacePath.reset();
    m_service.discover(r);
    ASSERT_TRUE(waitUntil([&] { return m_discoveries.size() == 1; }));
    EXPECT_TRUE(m_discoveries.first().artifacts.isEmpty());
    EXPECT_TRUE(m_discoveries.first().candidates.isEmpty());
}

TEST_F(ArtifactServiceTest, PreviewsAreCappedAndACancelledReadNeverAnswers)
{
    const QString notes = m_folder + QStringLiteral("/notes.md");
    // The limit of 3 cuts "text\n" to "tex", and the .md suffix gives the kind "markdown".
    m_service.readPreview(notes, 3);
    ASSERT_TRUE(waitUntil([&] { return m_previews.size() == 1; }));
    EXPECT_EQ(m_previews.first().path, notes);
    EXPECT_EQ(m_previews.first().kind, QStringLiteral("markdown"));
    EXPECT_EQ(m_previews.first().text, QStringLiteral("tex"));

    // The read is cancelled before events are processed, so even a finished worker cannot have
    // delivered its answer yet.
    m_service.readPreview(m_folder + QStringLiteral("/missing.txt"), 100);
    m_service.cancelPreview();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The one preview counted here is the earlier read of notes.md.
    EXPECT_EQ(m_previews.size(), 1);
}

} // namespace
} // namespace kestrove::safety
