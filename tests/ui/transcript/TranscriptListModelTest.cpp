// The transcript's list model: exact row signals for each kind of change.
#include "TranscriptFixture.h"
#include "engine/PromptPipeline.h"
#include "engine/WorkspaceLookup.h"
#include "model/StoredListReader.h"
#include "support/TestSupport.h"
#include "ui/common/ResponseBlockListModel.h"
#include "ui/transcript/TranscriptFollow.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace kestrove;
using namespace kestrove::ui::transcript;
using namespace kestrove::ui::transcript::testing;
using model::ChatEntryKind;

namespace {

// Drives the transcript's list model through a fixture that edits conversations, and counts the
// row signals that come out. Tests of the rows attach their spies after the starting entries are
// in place, so the counts belong to the change under test. A QAbstractItemModelTester watches the
// model all through each test and ends the run on the first broken model rule. Later tests go past
// the rows: to the block model of an answer, to the helper that follows the end, and to the state
// object the list is reached through (provider lookups, clocks, the working line, attachments).
class TranscriptListModelTest : public TranscriptFixture
{
protected:
    void SetUp() override
    {
        // The order matters: the list is reached through `m_state`, so the fixture's set-up and
        // the project come first, and the tester needs a live model to attach to.
        TranscriptFixture::SetUp();
        startWithProject();
        m_items = &m_state->items();
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_items, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester is connected to the model, so it goes before the fixture takes down what the
        // model is reached through.
        m_tester.reset();
        TranscriptFixture::TearDown();
    }

    // Counts from the moment it is made, so one declared inside a block sees just the changes of
    // that block. `rowsInserted` and `rowsRemoved` carry the parent, the first and the last row;
    // `dataChanged` carries the first index, the last index and the roles.
    struct Spies
    {
        explicit Spies(QAbstractItemModel *m)
            : inserted(m, &QAbstractItemModel::rowsInserted)
            , removed(m, &QAbstractItemModel::rowsRemoved)
            , changed(m, &QAbstractItemModel::dataChanged)
            , reset(m, &QAbstractItemModel::modelReset)
        {
        }
        QSignalSpy inserted, removed, changed, reset;
    };

    // Title and status are the same for each entry made here, which makes two in a row the like
    // calls that the grouping steps need.
    static model::ChatEntry tool(const QString &id, const QString &text = {})
    {
        return entry(id, ChatEntryKind::tool, text, QStringLiteral("Run command"),
            QStringLiteral("completed"));
    }

    // Reads the role as a view would. The cast gives null when the variant holds no such pointer,
    // so tests assert the result before they first use it.
    ResponseBlockListModel *blocks(const QModelIndex &index) const
    {
        return qvariant_cast<ResponseBlockListModel *>(
            m_items->data(index, TranscriptListModel::BlocksRole));
    }

    // Borrowed from `m_state` in SetUp and not deleted here.
    TranscriptListModel *m_items = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(TranscriptListModelTest, EachChangeOfTheSelectedConversationIsTheSmallestRowChange)
{
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Hi")) });
    ASSERT_EQ(m_items->rowCount(), 1);

    {
        // A new entry inserts one row.
        Spies spies(m_items);
        appendEntry(entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("Hel")));
        EXPECT_EQ(spies.inserted.size(), 1);
        // Argument 1 is the first new row: U1 holds row 0, so the answer lands in row 1.
        EXPECT_EQ(spies.inserted.at(0).at(1).toInt(), 1);
        EXPECT_EQ(spies.changed.size(), 0);
        EXPECT_EQ(spies.reset.size(), 0);
    }
    {
        // A streamed chunk changes that one row.
        Spies spies(m_items);
        appendToLast(QStringLiteral("lo"));
        ASSERT_EQ(spies.changed.size(), 1);
        EXPECT_EQ(spies.changed.at(0).at(0).toModelIndex().row(), 1);
        // Counts cannot be negative, so a sum of zero proves that each of them is zero.
        EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.reset.size(), 0);
        EXPECT_EQ(m_items->data(m_items->index(1), TranscriptListModel::TextRole).toString(),
            QStringLiteral("Hello"));
    }
    // Appended outside the spies' blocks, so its own insertion is not counted. The rows are now
    // U1, A1 and T1; the fourth entry, T2, leaves them at three because the group takes T1's place
    // in row 2.
    appendEntry(tool(QStringLiteral("T1")));
    {
        // A second like tool call folds the first into a group: one row replaced.
        Spies spies(m_items);
        appendEntry(tool(QStringLiteral("T2")));
        EXPECT_EQ(m_items->rowCount(), 3);
        EXPECT_EQ(spies.removed.size(), 1);
        EXPECT_EQ(spies.inserted.size(), 1);
        EXPECT_EQ(spies.reset.size(), 0);
        EXPECT_EQ(m_items->data(m_items->index(2), TranscriptListModel::KindRole).toString(),
            QStringLiteral("group"));
        EXPECT_EQ(m_items->data(m_items->index(2), TranscriptListModel::GroupCountRole).toInt(), 2);
    }
    {
        // A third joins the group: the group row changes.
        Spies spies(m_items);
        appendEntry(tool(QStringLiteral("T3")));
        EXPECT_EQ(spies.changed.size(), 1);
        EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.reset.size(), 0);
    }
    {
        // Another conversation: resets, never row by row.
        Spies spies(m_items);
        m_shell->navigation().newConversation();
        // More than one reset is accepted here; the test with another project is the one that asks
        // for exactly one.
        EXPECT_GE(spies.reset.size(), 1);
        EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.changed.size(), 0);
        EXPECT_EQ(m_items->rowCount(), 0);
    }
}

TEST_F(TranscriptListModelTest, OtherConversationsLeaveTheRowsAlone)
{
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Hi")) });
    // `key()` names the selected conversation, so it has to be read before the new conversation
    // takes the selection, and again after it for the other one.
    const auto mine = key();
    m_shell->navigation().newConversation();
    const auto other = key();
    // The first conversation is selected again before the spies are made; otherwise the reset of
    // that switch would be counted.
    m_model->selectThread(mine.threadID, mine.workspaceID);
    Spies spies(m_items);
    m_model->updateThread(other, [](model::ChatThread &thread) {
        thread.entries.append(entry(QStringLiteral("X"), ChatEntryKind::user, QStringLiteral("x")));
    });
    EXPECT_EQ(
        spies.inserted.size() + spies.removed.size() + spies.changed.size() + spies.reset.size(),
        0);
}

// A conversation of another project: the project and the conversation change together,
// and the list is reset once, straight to that conversation's rows.
TEST_F(TranscriptListModelTest, AConversationOfAnotherProjectResetsTheListOnce)
{
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Hi")) });
    const auto mine = key();
    QTemporaryDir otherProject;
    m_model->addWorkspace(otherProject.path());
    m_shell->navigation().newConversation();
    const auto other = key();
    // Without two different workspaces this would only repeat a switch inside one project.
    ASSERT_NE(other.workspaceID, mine.workspaceID);
    ASSERT_EQ(m_items->rowCount(), 0);

    Spies spies(m_items);
    // No row count is -1, so the value would show that the handler never ran.
    int rowsAtReset = -1;
    // The count is read while the reset is being announced. Read afterwards, it could not tell a
    // list that was already filled from one that was reset empty and filled later.
    QObject::connect(
        m_items, &QAbstractItemModel::modelReset, [&] { rowsAtReset = m_items->rowCount(); });
    m_model->selectThread(mine.threadID, mine.workspaceID);
    EXPECT_EQ(spies.reset.size(), 1);
    EXPECT_EQ(rowsAtReset, 1);
    EXPECT_EQ(spies.inserted.size() + spies.removed.size() + spies.changed.size(), 0);
}

TEST_F(TranscriptListModelTest, FollowingSeesANewEntryWithTheSameText)
{
    setEntries({ tool(QStringLiteral("T1")) });
    QSignalSpy tail(m_items, &TranscriptListModel::tailChanged);
    // Two empty tool calls: the last text stays empty, the count and id do not.
    appendEntry(entry(QStringLiteral("T2"), ChatEntryKind::tool, QString()));
    EXPECT_EQ(tail.size(), 1);
    // Appending nothing leaves count, id and text as they were, so the signal count stays at 1;
    // the "x" below changes the text and makes it 2.
    appendToLast(QString());
    EXPECT_EQ(tail.size(), 1);
    appendToLast(QStringLiteral("x"));
    EXPECT_EQ(tail.size(), 2);
}

TEST_F(TranscriptListModelTest, AnAnswerIsParsedOncePerText)
{
    setEntries({ entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("# One")) });
    const QModelIndex index = m_items->index(0);
    auto *first = blocks(index);
    // The second read is served from the parse made for the first: the same model object comes
    // back and the count stays at 1.
    auto *again = blocks(index);
    EXPECT_EQ(m_items->parseCount(), 1);
    EXPECT_EQ(first, again);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->rowCount(), 1);
    EXPECT_EQ(first->block(0).value(QStringLiteral("type")).toString(), QStringLiteral("heading"));
    appendToLast(QStringLiteral("\n\nTwo"));
    // The text is now a heading and a paragraph, hence two rows. The role has been read three
    // times, but there were two texts, so the parse count is 2.
    EXPECT_EQ(blocks(m_items->index(0))->rowCount(), 2);
    EXPECT_EQ(m_items->parseCount(), 2);
}

// A chunk of a shown answer keeps the answer's block model and changes its rows before the
// answer's row announces the change: the growing paragraph is one `dataChanged` on the last
// block, a new block one inserted row, and nothing is reset.
TEST_F(TranscriptListModelTest, AChunkChangesOnlyTheAnswersBlocksItTouched)
{
    setEntries({ entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")),
        entry(QStringLiteral("A1"), ChatEntryKind::assistant,
            QStringLiteral("# Title\n\n| a | b |\n|--|--|\n| 1 | 2 |\n\nOne")) });
    ResponseBlockListModel *answer = blocks(m_items->index(1));
    ASSERT_TRUE(answer);
    // The three blocks are the heading, the table and the paragraph "One", so the growing block is
    // row 2.
    ASSERT_EQ(answer->rowCount(), 3);
    // The fixture's tester covers the list of entries only; the answer's own block model needs one
    // of its own.
    QAbstractItemModelTester tester(answer, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const int parsed = m_items->parseCount();
    Spies rows(m_items);
    Spies answerRows(answer);
    // The blocks have changed by the time the row says so.
    int blocksWhenAnnounced = -1;
    // As the context of the connection it ends it when the test returns, so the lambda cannot run
    // later with references to locals that are gone.
    QObject context;
    QObject::connect(m_items, &QAbstractItemModel::dataChanged, &context,
        [&] { blocksWhenAnnounced = answer->rowCount(); });

    appendToLast(QStringLiteral(" more"));
    EXPECT_EQ(rows.changed.count(), 1);
    EXPECT_EQ(rows.reset.count() + rows.inserted.count() + rows.removed.count(), 0);
    ASSERT_EQ(answerRows.changed.count(), 1);
    EXPECT_EQ(answerRows.changed.at(0).at(0).toModelIndex().row(), 2);
    EXPECT_EQ(answerRows.changed.at(0).at(1).toModelIndex().row(), 2);
    EXPECT_EQ(answerRows.changed.at(0).at(2).value<QList<int>>(),
        QList<int> { ResponseBlockListModel::BlockRole });
    EXPECT_EQ(
        answerRows.reset.count() + answerRows.inserted.count() + answerRows.removed.count(), 0);
    EXPECT_TRUE(answer->block(2)
                    .value(QStringLiteral("html"))
                    .toString()
                    .contains(QStringLiteral("One more")));
    EXPECT_EQ(blocksWhenAnnounced, 3);

    appendToLast(QStringLiteral("\n\nTwo"));
    // The spies are not cleared between the chunks: this 1 is still the change from " more", so
    // the finished paragraph was not announced again when "Two" arrived.
    EXPECT_EQ(answerRows.changed.count(), 1);
    ASSERT_EQ(answerRows.inserted.count(), 1);
    EXPECT_EQ(answerRows.inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(answerRows.inserted.at(0).at(2).toInt(), 3);
    // This is the telling value: the handler already saw four blocks, so the new block was
    // inserted before the answer's row announced its change.
    EXPECT_EQ(blocksWhenAnnounced, 4);
    EXPECT_EQ(blocks(m_items->index(1)), answer);
    EXPECT_EQ(answerRows.reset.count() + answerRows.removed.count(), 0);
    // Each text was read once, however often the row's blocks are asked for.
    EXPECT_EQ(m_items->parseCount(), parsed + 2);
}

// The rows of a long conversation the list has read whole become the list's own, so that a
// streamed chunk changes the conversation's row in place instead of copying all its rows.
TEST_F(TranscriptListModelTest, AStreamedChunkCopiesNoRowsOfALongConversation)
{
    QList<model::ChatEntry> entries;
    for (int i = 0; i < 200; ++i)
        entries.append(entry(QStringLiteral("E%1").arg(i),
            i % 2 ? ChatEntryKind::assistant : ChatEntryKind::user,
            QStringLiteral("Entry %1").arg(i)));
    // The list is moved, not copied. A copy would leave the local `entries` sharing the same data
    // until the test ends, and the wait for `isDetached()` below could not succeed.
    m_model->updateThread(
        key(), [&](model::ChatThread &thread) { thread.entries = std::move(entries); });
    ASSERT_EQ(m_items->entryCount(), 200);
    // Returns a reference on purpose: a list returned by value would itself share the data, and
    // `isDetached()` would then be false.
    const auto rows = [this]() -> const QList<model::ChatEntry> & {
        return engine::lookup::findThread(m_model->workspaces(), key().workspaceID, key().threadID)
            ->entries.list();
    };
    // True once the conversation is the sole holder of its data, which means the list model no
    // longer shares it.
    ASSERT_TRUE(kestrove::testing::waitUntil([&] { return rows().isDetached(); }));
    const model::ChatEntry *before = rows().constData();

    Spies spies(m_items);
    // With `announcedByRow` the changed row is announced by a separate signal, so the test emits
    // `entryChanged` itself, for the same index 199.
    m_model->updateThread(
        key(),
        [](model::ChatThread &thread) { thread.entries[199].text += QStringLiteral(" more"); },
        engine::AppModel::EntriesChange::announcedByRow);
    Q_EMIT m_model->promptPipeline()->entryChanged(key().workspaceID, key().threadID, 199);

    // The same address means that the row was changed in place; a write to shared data would have
    // moved the conversation's rows to new memory.
    EXPECT_EQ(rows().constData(), before);
    EXPECT_EQ(spies.changed.count(), 1);
    EXPECT_EQ(spies.reset.count() + spies.inserted.count() + spies.removed.count(), 0);
    EXPECT_EQ(m_items->entries().constLast().text, QStringLiteral("Entry 199 more"));
    EXPECT_TRUE(m_items->entries() == rows());
}

// A row's change names the roles whose values changed, so the view sets nothing else again;
// and the text given as a value is the text.
TEST_F(TranscriptListModelTest, AChangedRowNamesTheRolesThatChanged)
{
    using Roles = QList<int>;
    // Gives -1 when there was no change at all, which keeps a missing signal apart from an empty
    // role list, Qt's way of saying that any role may have changed.
    const auto lastChange = [](const Spies &spies) {
        return spies.changed.isEmpty() ? Roles { -1 }
                                       : spies.changed.constLast().at(2).value<Roles>();
    };
    // Two lists made here differ only in the status of the tool call, so setting the second over
    // the first should touch row 1 and its status roles alone.
    const auto entries = [](const QString &toolStatus) {
        model::ChatEntry call = tool(QStringLiteral("T1"), QStringLiteral("ls"));
        call.status = toolStatus;
        return QList<model::ChatEntry> {
            entry(QStringLiteral("U1"), ChatEntryKind::user, QStringLiteral("Go")), call
        };
    };
    setEntries(entries(QStringLiteral("completed")));
    {
        Spies spies(m_items);
        setEntries(entries(QStringLiteral("failed")));
        ASSERT_EQ(spies.changed.size(), 1);
        EXPECT_EQ(spies.changed.at(0).at(0).toModelIndex().row(), 1);
        EXPECT_EQ(lastChange(spies),
            (Roles { TranscriptListModel::StatusIconRole, TranscriptListModel::StatusColorRole,
                TranscriptListModel::StatusWordRole }));
    }
    appendEntry(entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("One")));
    {
        Spies spies(m_items);
        appendToLast(QStringLiteral(" more"));
        EXPECT_EQ(lastChange(spies),
            (Roles { TranscriptListModel::TextRole, TranscriptListModel::EntryTextRole }));
        EXPECT_EQ(m_items->data(m_items->index(2), TranscriptListModel::EntryTextRole)
                      .value<TranscriptText>()
                      .value,
            QStringLiteral("One more"));
    }
    {
        // Past the longest document, the answer is drawn in pieces instead of blocks.
        Spies spies(m_items);
        // The text already holds the 8 characters of "One more", so this takes it 8 past the
        // limit. Blocks and pieces then change together, because the one gives way to the other.
        appendToLast(QString(TranscriptListModel::kLongestDocument, QLatin1Char('x')));
        EXPECT_EQ(lastChange(spies),
            (Roles { TranscriptListModel::TextRole, TranscriptListModel::EntryTextRole,
                TranscriptListModel::BlocksRole, TranscriptListModel::PiecesRole }));
    }
}

TEST_F(TranscriptListModelTest, RunnableProvidersAreLookedUpOnlyWhenWhatTheyDependOnChanges)
{
    // A starting count instead of zero, since set-up may already have looked the providers up.
    const int lookups = m_state->runnableLookups();
    for (int i = 0; i < 5; ++i)
        (void)m_state->hasRunnableProvider();
    EXPECT_EQ(m_state->runnableLookups(), lookups);
    m_model->setRoutingMode(model::ProviderRoutingMode::codex);
    EXPECT_GT(m_state->runnableLookups(), lookups);
    const int afterRouting = m_state->runnableLookups();
    // Flipped from its current value, so it is a real change whatever the default is.
    m_model->setNoMeteredAPIs(!m_model->noMeteredAPIs());
    EXPECT_GT(m_state->runnableLookups(), afterRouting);
}

TEST_F(TranscriptListModelTest, StatusClocksTickOnlyWhileWatched)
{
    EXPECT_FALSE(m_state->secondsTicking());
    m_state->watchSeconds(true);
    // Watching is counted: after two calls with true, one with false leaves a watcher and the
    // clock keeps ticking; the second false stops it.
    m_state->watchSeconds(true);
    EXPECT_TRUE(m_state->secondsTicking());
    m_state->watchSeconds(false);
    EXPECT_TRUE(m_state->secondsTicking());
    m_state->watchSeconds(false);
    EXPECT_FALSE(m_state->secondsTicking());
    m_state->watchQuarterMinutes(true);
    EXPECT_TRUE(m_state->quarterMinutesTicking());
    m_state->watchQuarterMinutes(false);
    EXPECT_FALSE(m_state->quarterMinutesTicking());
}

TEST_F(TranscriptListModelTest, TheWorkingLineNamesTheProviderOrAgent)
{
    m_model->setConnectionState(model::ConnectionState::working());
    EXPECT_TRUE(m_state->working());
    EXPECT_EQ(m_state->workingLine().title, QStringLiteral("Agent is working\u2026"));
    // Only the provider changes here, so the new title shows that the line follows it while the
    // connection state stays at working.
    m_model->setActiveProvider(model::AgentProvider::codex);
    EXPECT_EQ(m_state->workingLine().title, QStringLiteral("Codex is working\u2026"));
}

TEST_F(TranscriptListModelTest, AttachmentsOpenInsideTheProjectAndWhatCouldRunIsRevealed)
{
    const QString project = *m_model->effectiveWorkspacePath();
    kestrove::testing::writeFile(project + QStringLiteral("/notes.txt"), "notes");
    kestrove::testing::writeFile(project + QStringLiteral("/run.sh"), "#!/bin/sh\necho\n");
    QFile::setPermissions(project + QStringLiteral("/run.sh"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString outside = makeFolder(QStringLiteral("outside"));
    kestrove::testing::writeFile(outside + QStringLiteral("/secret.txt"), "x");

    m_state->openAttachment(QStringLiteral("notes.txt"));
    m_state->openAttachment(QStringLiteral("run.sh"));
    m_state->openAttachment(QStringLiteral("../outside/secret.txt"));
    m_state->openAttachment(outside + QStringLiteral("/secret.txt"));
    // The expected calls are compared as whole strings, so links in the temporary folder's path
    // have to be resolved first.
    const QString canonical = QFileInfo(project).canonicalFilePath();
    // Four attachments give three calls: the relative path that climbs out of the project leaves
    // none, the executable script is revealed instead of opened, and the absolute path is opened
    // as given.
    EXPECT_EQ(m_handoff->calls(),
        QStringList({ QStringLiteral("open:") + canonical + QStringLiteral("/notes.txt"),
            QStringLiteral("reveal:") + canonical + QStringLiteral("/run.sh"),
            QStringLiteral("open:") + outside + QStringLiteral("/secret.txt") }));
    EXPECT_FALSE(m_model->errorMessage());
    // Nothing on the desktop opens it: the user is told which file.
    m_handoff->opening = false;
    m_state->openAttachment(QStringLiteral("notes.txt"));
    EXPECT_EQ(m_model->errorMessage(),
        platform::DesktopHandoff::openRefusedMessage(canonical + QStringLiteral("/notes.txt")));
}

TEST_F(TranscriptListModelTest, ChangesOfTheLastEntryAskToFollowOnceATurnWhileFollowing)
{
    TranscriptFollow follow;
    follow.setItems(m_items);
    follow.setFollowing(true);
    QSignalSpy due(&follow, &TranscriptFollow::due);

    // An empty conversation has no end to follow.
    setEntries({});
    // Runs whatever was queued, so the zero below means that nothing was asked for, not that it is
    // still on its way.
    QCoreApplication::processEvents();
    EXPECT_EQ(due.size(), 0);

    // A new entry and two chunks in one turn: one call, from the event loop.
    appendEntry(entry(QStringLiteral("A1"), ChatEntryKind::assistant, QStringLiteral("Hel")));
    appendToLast(QStringLiteral("lo"));
    follow.ask();
    appendToLast(QStringLiteral(" there"));
    // Nothing is sent from inside the changes themselves; the two chunks, the new entry and the
    // explicit ask all wait for the event loop.
    EXPECT_EQ(due.size(), 0);
    ASSERT_TRUE(due.wait(2000));
    // Another turn of the loop would deliver a second signal if one had been queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(due.size(), 1);

    // A reader away from the end is not followed; an explicit ask still is.
    follow.setFollowing(false);
    appendToLast(QStringLiteral("!"));
    QCoreApplication::processEvents();
    EXPECT_EQ(due.size(), 1);
    follow.ask();
    ASSERT_TRUE(due.wait(2000));
    EXPECT_EQ(due.size(), 2);
}

} // namespace
