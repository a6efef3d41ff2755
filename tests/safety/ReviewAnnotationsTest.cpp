/*
 * Adds review notes to a list in memory and checks both that list and the JSON file written along
 * with it. A note needs a selected thread and a body that is not blank; otherwise add() returns
 * false and leaves list and file alone. The same list is then filtered by workspace and thread.
 * The fixture swaps the shared clock and removes the file around each test, since both outlive a
 * single test.
 */
#include "safety/ReviewAnnotations.h"

#include "model/OrchestrationStore.h"
#include "model/Uuid.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kestrove;
namespace kt = kestrove::testing;
using kestrove::safety::ReviewAnnotations;

namespace {

class ReviewAnnotationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A clock that stands still lets the test compare createdAt with an exact text.
        m_clock = std::make_shared<platform::FakeClock>();
        platform::Clock::setShared(m_clock);
        QFile::remove(path());
    }
    void TearDown() override
    {
        // The clock is shared by the whole process, so the real one goes back in for the tests
        // that follow.
        platform::Clock::setShared(std::make_shared<platform::SystemClock>());
        QFile::remove(path());
    }
    static QString path()
    {
        return model::OrchestrationStore::url(model::OrchestrationStore::kReviewAnnotationsFile);
    }
    // A missing file or invalid JSON gives an empty array, so a failed write shows up as a wrong
    // size.
    static QJsonArray stored() { return QJsonDocument::fromJson(kt::readFile(path())).array(); }

    std::shared_ptr<platform::FakeClock> m_clock;
};

} // namespace

TEST_F(ReviewAnnotationsTest, NotesAreAppendedAndTheWholeListIsWritten)
{
    const QUuid workspace = QUuid::createUuid();
    const QUuid thread = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    QList<model::ReviewAnnotation> all;

    // Blank bodies and missing selections change nothing and write nothing.
    EXPECT_FALSE(ReviewAnnotations::add(
        all, workspace, thread, "a.c", 3, " \n\t ", model::ReviewDecision::pending));
    EXPECT_FALSE(ReviewAnnotations::add(
        all, workspace, std::nullopt, "a.c", 3, "note", model::ReviewDecision::pending));
    EXPECT_TRUE(all.isEmpty());
    EXPECT_FALSE(QFile::exists(path()));

    // Without a line number the key is left out of the JSON altogether, and the body is stored
    // without its surrounding blanks.
    ASSERT_TRUE(ReviewAnnotations::add(all, workspace, thread, "src/a.c", std::nullopt,
        "  Looks good \n", model::ReviewDecision::accepted));
    ASSERT_TRUE(ReviewAnnotations::add(
        all, workspace, thread, "src/a.c", 0, "Zero line", model::ReviewDecision::rejected));
    ASSERT_TRUE(ReviewAnnotations::add(
        all, workspace, other, "src/a.c", 0, "Zero line", model::ReviewDecision::pending));
    ASSERT_EQ(all.size(), 3);

    const QJsonArray file = stored();
    ASSERT_EQ(file.size(), 3);
    const QJsonObject first = file.at(0).toObject();
    EXPECT_EQ(first.value("body").toString(), "Looks good");
    EXPECT_FALSE(first.contains("line"));
    EXPECT_EQ(first.value("decision").toString(), "accepted");
    EXPECT_EQ(first.value("filePath").toString(), "src/a.c");
    EXPECT_EQ(first.value("createdAt").toString(), "2023-11-14T22:13:20Z");
    EXPECT_EQ(first.value("workspaceID").toString(), model::uuidText(workspace));
    EXPECT_EQ(file.at(1).toObject().value("line").toInt(-1), 0);
    EXPECT_EQ(kt::fileMode(path()), 0600);
    const QByteArray raw = kt::readFile(path());
    EXPECT_LT(raw.indexOf("\"body\""), raw.indexOf("\"createdAt\"")) << "keys are sorted";

    // Filtering keeps the order in which the notes were added, and the note of the other thread is
    // left out.
    const auto selected = ReviewAnnotations::selected(all, workspace, thread);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected.at(0).body, "Looks good");
    EXPECT_EQ(selected.at(1).body, "Zero line");
    EXPECT_EQ(ReviewAnnotations::selected(all, workspace, other).size(), 1);
    EXPECT_TRUE(ReviewAnnotations::selected(all, workspace, std::nullopt).isEmpty());
}
