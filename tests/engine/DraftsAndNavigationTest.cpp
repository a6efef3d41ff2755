/*
 * Checks that composer drafts are kept per thread and that opening a search result leads to the
 * right entry. Drafts go through the model into the thread, so a restart is played by storing the
 * last saved list and starting a second model. The rest pins down when a save happens, how a draft
 * follows a moved thread, and that a navigation request is cleared by its own id and not by an
 * older one.
 */
#include "PeripheryFixture.h"

#include "engine/DraftsAndNavigation.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"

#include "support/AttachedFile.h"

#include <QSignalSpy>

namespace kestrove::engine::testing {
namespace {

using kestrove::testing::attachedFile;

class DraftsAndNavigationTest : public PeripheryFixture
{
};

TEST_F(DraftsAndNavigationTest, DraftsPerThreadSurviveARestart)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ alpha });
    const QList<model::ChatAttachment> files
        = { attachedFile(QStringLiteral("a.txt")), attachedFile(QStringLiteral("b.txt")) };
    {
        AppModel &model = startPeriphery();
        DraftsAndNavigation &drafts = model.drafts();
        const QDateTime updated
            = model.thread(ThreadExecutionKey { alpha.id, alpha.threads[0].id })->updatedAt;
        drafts.saveComposerDraft(
            QStringLiteral("half a thought"), files, alpha.threads[0].id, alpha.id);
        drafts.saveComposerDraft(QStringLiteral("   "), {}, alpha.threads[1].id, alpha.id);
        // A draft never touches the thread's update time.
        EXPECT_EQ(
            model.thread(ThreadExecutionKey { alpha.id, alpha.threads[0].id })->updatedAt, updated);
        // The model first, so no save of its own can land after the stored list.
        m_model.reset();
        // The fixture's save hook keeps the list in memory, so it has to be written to the
        // defaults by hand for the next model to find it.
        storeWorkspaces(m_lastSaved);
    }
    AppModel &model = startPeriphery();
    DraftsAndNavigation &drafts = model.drafts();
    EXPECT_EQ(
        drafts.composerDraft(alpha.threads[0].id, alpha.id), QStringLiteral("half a thought"));
    EXPECT_EQ(drafts.composerDraftAttachments(alpha.threads[0].id, alpha.id), files);
    // Spaces are text and are kept as typed.
    EXPECT_EQ(drafts.composerDraft(alpha.threads[1].id, alpha.id), QStringLiteral("   "));
    EXPECT_TRUE(drafts.composerDraftAttachments(alpha.threads[1].id, alpha.id).isEmpty());

    // An unknown thread: empty answers. The thread id alone finds a draft.
    EXPECT_EQ(drafts.composerDraft(QUuid::createUuid(), alpha.id), QString());
    EXPECT_EQ(drafts.composerDraftAttachments(alpha.threads[0].id, QUuid::createUuid()), files);
}

TEST_F(DraftsAndNavigationTest, ADraftComposedBeforeAMoveFollowsItsThread)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    model::Workspace beta = makeWorkspace(QStringLiteral("beta"), 1);
    storeWorkspaces({ alpha, beta });
    AppModel &model = startPeriphery();
    DraftsAndNavigation &drafts = model.drafts();
    const QUuid t = alpha.threads[0].id;
    // The move comes before the draft is saved, so the ids passed below name a project that no
    // longer holds the thread.
    ASSERT_TRUE(model.threadManagement().moveThread(t, alpha.id, beta.id));

    // The composer still names the old pair; the draft lands in the moved thread, and a
    // path relative to the old project becomes absolute there.
    const auto inside = attachedFile(QStringLiteral("docs/notes.md"));
    const auto outside = attachedFile(QStringLiteral("/etc/hosts"));
    drafts.saveComposerDraft(QStringLiteral("draft A  "), { inside, outside }, t, alpha.id);

    const auto moved = model.thread(ThreadExecutionKey { beta.id, t });
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->draftText, QStringLiteral("draft A  "));
    ASSERT_EQ(moved->draftAttachments.size(), 2);
    // The relative path is joined to the folder of the old project: docs/notes.md becomes alpha's
    // path plus /docs/notes.md. The absolute /etc/hosts stays as it is.
    EXPECT_EQ(moved->draftAttachments[0].path, alpha.path + QStringLiteral("/docs/notes.md"));
    EXPECT_EQ(moved->draftAttachments[1].path, QStringLiteral("/etc/hosts"));
    // Both project ids find the draft, since the thread id is enough for the lookup.
    EXPECT_EQ(drafts.composerDraft(t, alpha.id), QStringLiteral("draft A  "));
    EXPECT_EQ(drafts.composerDraft(t, beta.id), QStringLiteral("draft A  "));
}

TEST_F(DraftsAndNavigationTest, SavingOnlyWhenSomethingChanged)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 1);
    storeWorkspaces({ alpha });
    AppModel &model = startPeriphery();
    DraftsAndNavigation &drafts = model.drafts();
    const QUuid t = alpha.threads[0].id;
    // Start-up may have saved already, so the count begins afresh here.
    m_saveCount = 0;
    QSignalSpy changed(&model, &AppModel::threadChanged);

    // An empty draft on a thread without one is no change: nothing is saved and no signal goes
    // out.
    drafts.saveComposerDraft(QString(), {}, t, alpha.id);
    EXPECT_EQ(m_saveCount, 0);
    EXPECT_EQ(changed.count(), 0);

    const auto one = attachedFile(QStringLiteral("one.txt"));
    const auto two = attachedFile(QStringLiteral("two.txt"));
    // Two equal saves count once. Dropping one attachment while the text stays is a change, and so
    // is clearing the text, which takes the count from 1 to 2 and then to 3.
    drafts.saveComposerDraft(QStringLiteral("x"), { one, two }, t, alpha.id);
    drafts.saveComposerDraft(QStringLiteral("x"), { one, two }, t, alpha.id);
    EXPECT_EQ(m_saveCount, 1);
    drafts.saveComposerDraft(QStringLiteral("x"), { one }, t, alpha.id);
    EXPECT_EQ(m_saveCount, 2);
    drafts.saveComposerDraft(QString(), { one }, t, alpha.id);
    EXPECT_EQ(m_saveCount, 3);
    // An emptied text is stored as no text, not as an empty string, even though an attachment
    // remains.
    EXPECT_FALSE(model.thread(ThreadExecutionKey { alpha.id, t })->draftText.has_value());

    // A thread id the model does not know is ignored, so the count stays at 3.
    drafts.saveComposerDraft(QStringLiteral("y"), {}, QUuid::createUuid(), alpha.id);
    EXPECT_EQ(m_saveCount, 3);
}

TEST_F(DraftsAndNavigationTest, NavigationRequestIsSetAndClearedOnlyByItsOwnID)
{
    model::Workspace alpha = makeWorkspace(QStringLiteral("alpha"), 2);
    storeWorkspaces({ alpha });
    AppModel &model = startPeriphery();
    DraftsAndNavigation &drafts = model.drafts();
    model.selectThread(alpha.threads[1].id, alpha.id);
    model.setSelectedSection(model::AppSection::imagine);
    QSignalSpy context(&model, &AppModel::projectContextChanged);
    // Selecting the thread may have started Git snapshots. They must land before the paths are
    // counted, or one of them would pass for the refresh expected below.
    settleBackgroundWork();
    const int gitBefore = int(gitPaths().size());

    drafts.openSearchResult(alpha.id, alpha.threads[1].id, QStringLiteral("E-1"));
    EXPECT_EQ(model.selectedSection(), model::AppSection::chat);
    ASSERT_TRUE(model.transcriptNavigation().has_value());
    EXPECT_EQ(model.transcriptNavigation()->entryID, QStringLiteral("E-1"));
    const QUuid first = model.transcriptNavigation()->id;
    // Already selected: still reloads the context and refreshes Git.
    EXPECT_GE(context.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return gitPaths().size() > gitBefore; }));

    model.setSelectedSection(model::AppSection::build);
    // From build the section is left alone, unlike imagine above, while the selected thread
    // changes.
    drafts.openSearchResult(alpha.id, alpha.threads[0].id, QStringLiteral("E-2"));
    EXPECT_EQ(model.selectedSection(), model::AppSection::build);
    EXPECT_EQ(model.selectedThreadID(), alpha.threads[0].id);
    const QUuid second = model.transcriptNavigation()->id;
    EXPECT_NE(first, second);

    // A view may finish an old request after a newer one was made. The old id no longer matches,
    // so the second request stays until its own id is given.
    drafts.finishTranscriptNavigation(first);
    ASSERT_TRUE(model.transcriptNavigation().has_value());
    EXPECT_EQ(model.transcriptNavigation()->id, second);
    drafts.finishTranscriptNavigation(second);
    EXPECT_FALSE(model.transcriptNavigation().has_value());
}

} // namespace
} // namespace kestrove::engine::testing
