/*
 * Exercises edits to a project's instructions, decisions and hooks, and follows them into the
 * model's published context, the context file on disk and the snapshots broadcast to a remote
 * host. The tests start a model over three stored workspaces with one project selected, call the
 * operations, then compare what the model publishes with what OrchestrationStore reads back. The
 * fake remote host and the fixture share one counter, which is zeroed once start-up is over, so a
 * test counts just the broadcasts its own calls cause. The clock is moved by hand, which makes a
 * fresh date distinguishable from an old one.
 */
#include "PeripheryFixture.h"

#include "engine/ProjectContextOperations.h"
#include "engine/RemoteHostShare.h"

#include "model/OrchestrationStore.h"
#include "model/ProjectHook.h"

#include <QFileInfo>

namespace kestrove::engine::testing {
namespace {

// Kept apart from the host because the factory gives the host away in a unique_ptr; through the
// shared pointer the fixture can still read the count.
struct BroadcastCount
{
    int snapshots = 0;
};

class CountingRemoteHost : public RemoteHostShare
{
public:
    explicit CountingRemoteHost(std::shared_ptr<BroadcastCount> count)
        : m_count(std::move(count))
    {
    }
    // Does not call the base class, so a broadcast in these tests raises the counter and does
    // nothing else.
    void broadcastSnapshot() override { ++m_count->snapshots; }

private:
    std::shared_ptr<BroadcastCount> m_count;
};

class ProjectContextOperationsTest : public PeripheryFixture
{
protected:
    AppModel &startWithProjects()
    {
        m_general = makeGeneral(1);
        m_selected = makeWorkspace(QStringLiteral("selected"), 1);
        m_other = makeWorkspace(QStringLiteral("other"), 1);
        storeWorkspaces({ m_general, m_selected, m_other });
        AppModelEnvironment env = peripheryEnvironment();
        // Copying the pointer into a local lets the factory capture the counter itself instead of
        // the fixture's this pointer.
        auto count = m_broadcasts;
        env.remoteHost
            = [count](AppModel &) { return std::make_unique<CountingRemoteHost>(count); };
        AppModel &model = start(std::move(env));
        model.setRemoteEnabled(true);
        model.selectThread(m_selected.threads[0].id, m_selected.id);
        // Switching remote on and selecting a thread may broadcast too, so the count restarts
        // here, after the last set-up step.
        m_broadcasts->snapshots = 0;
        return model;
    }

    // Reads the profile back from disk, so a check through it shows that the edit was written and
    // not merely published.
    static model::ProjectContextProfile stored(const QUuid &id)
    {
        return model::OrchestrationStore::loadStoredProjectContext(id);
    }
    // A loaded profile without decisions would look the same whether an empty one was saved or
    // nothing was, so this asks for the file itself.
    static bool fileExists(const QUuid &id)
    {
        return QFileInfo::exists(
            model::OrchestrationStore::url(model::OrchestrationStore::contextFileName(id)));
    }
    // One minute in milliseconds. Without a step between two edits, a stale updatedAt would still
    // equal model.now() and the date checks would prove nothing.
    void advance() { m_clock->advance(60000); }

    model::Workspace m_general;
    model::Workspace m_selected;
    model::Workspace m_other;
    std::shared_ptr<BroadcastCount> m_broadcasts = std::make_shared<BroadcastCount>();
};

TEST_F(ProjectContextOperationsTest,
    InstructionsOfTheSelectedProjectAreTrimmedPublishedSavedAndBroadcast)
{
    AppModel &model = startWithProjects();
    ProjectContextOperations &ops = model.projectContextOperations();
    advance();
    // Passing nullopt addresses the selected project. Trimming touches the outer ends alone: the
    // inner line break and the space before "keep" survive.
    ops.setProjectInstructions(QStringLiteral("  use tabs\n keep it short \n"), std::nullopt);
    EXPECT_EQ(model.projectContext().instructions, QStringLiteral("use tabs\n keep it short"));
    EXPECT_EQ(model.projectContext().updatedAt, model.now());
    EXPECT_EQ(stored(m_selected.id).instructions, QStringLiteral("use tabs\n keep it short"));
    EXPECT_EQ(ops.projectInstructions(m_selected.id), QStringLiteral("use tabs\n keep it short"));
    EXPECT_EQ(m_broadcasts->snapshots, 1);

    // Only white space clears them, still dated and written.
    advance();
    ops.setProjectInstructions(QStringLiteral(" \n\t "), m_selected.id);
    EXPECT_EQ(stored(m_selected.id).instructions, QString());
    EXPECT_EQ(stored(m_selected.id).updatedAt, model.now());
    EXPECT_EQ(m_broadcasts->snapshots, 2);
}

TEST_F(ProjectContextOperationsTest, InstructionsOfAnotherProjectGoToItsFileOnly)
{
    AppModel &model = startWithProjects();
    ProjectContextOperations &ops = model.projectContextOperations();
    const model::ProjectContextProfile before = model.projectContext();
    // The id is passed as text here, while the test above passes a QUuid; both forms must reach
    // the right project.
    ops.setProjectInstructions(QStringLiteral(" other rules "), model::uuidText(m_other.id));
    EXPECT_EQ(model.projectContext(), before);
    EXPECT_EQ(stored(m_other.id).instructions, QStringLiteral("other rules"));
    EXPECT_EQ(ops.projectInstructions(model::uuidText(m_other.id)), QStringLiteral("other rules"));
    // The snapshot goes out even though the published context of the selected project is
    // unchanged.
    EXPECT_EQ(m_broadcasts->snapshots, 1);
}

TEST_F(ProjectContextOperationsTest, GeneralWorkspaceAndUnknownIdsHaveNoInstructions)
{
    AppModel &model = startWithProjects();
    ProjectContextOperations &ops = model.projectContextOperations();
    model::ProjectContextProfile generalProfile
        = model::ProjectContextProfile::createEmpty(model.now());
    generalProfile.instructions = QStringLiteral("stored anyway");
    // Written past the operations, so there is text to protect: the setter must leave it in the
    // file and the getter must still answer with an empty string.
    model::OrchestrationStore::saveProjectContext(generalProfile, m_general.id);

    ops.setProjectInstructions(QStringLiteral("no"), m_general.id);
    ops.setProjectInstructions(QStringLiteral("no"), QUuid::createUuid());
    ops.setProjectInstructions(QStringLiteral("no"), QStringLiteral("not an id"));
    EXPECT_EQ(stored(m_general.id).instructions, QStringLiteral("stored anyway"));
    EXPECT_EQ(ops.projectInstructions(m_general.id), QString());
    EXPECT_EQ(ops.projectInstructions(QUuid::createUuid()), QString());
    EXPECT_EQ(m_broadcasts->snapshots, 0);
}

TEST_F(ProjectContextOperationsTest, DecisionsNeedATitleAndADetail)
{
    AppModel &model = startWithProjects();
    ProjectContextOperations &ops = model.projectContextOperations();
    ops.addProjectDecision(QStringLiteral("title"), QStringLiteral("  "));
    ops.addProjectDecision(QString(), QStringLiteral("detail"));
    EXPECT_TRUE(model.projectContext().decisions.isEmpty());
    // An incomplete decision is refused before saving, so it does not even create the context
    // file.
    EXPECT_FALSE(fileExists(m_selected.id));

    advance();
    ops.addProjectDecision(QStringLiteral(" Use Qt "), QStringLiteral(" no Boost \n"));
    ASSERT_EQ(model.projectContext().decisions.size(), 1);
    EXPECT_EQ(model.projectContext().decisions[0].title, QStringLiteral("Use Qt"));
    EXPECT_EQ(model.projectContext().decisions[0].detail, QStringLiteral("no Boost"));
    EXPECT_EQ(model.projectContext().updatedAt, model.now());
    EXPECT_EQ(stored(m_selected.id).decisions, model.projectContext().decisions);
}

TEST_F(ProjectContextOperationsTest,
    HooksAreAddedTrimmedAndRemovedWithAFreshDateEvenWhenNothingMatched)
{
    AppModel &model = startWithProjects();
    ProjectContextOperations &ops = model.projectContextOperations();
    for (const QString &bad : { QStringLiteral("   "), QStringLiteral("/usr/bin/true") }) {
        // Both refusals give the same message, so it is cleared each round; otherwise the one left
        // by the blank path would satisfy the check for the absolute path.
        model.setErrorMessage(std::nullopt);
        ops.addProjectHook(model::ProjectHookEvent::beforeTask, bad);
        EXPECT_EQ(model.errorMessage(), model::ProjectHook::refusalMessage()) << bad.toStdString();
    }
    EXPECT_FALSE(model.projectContext().hooks.has_value());

    ops.addProjectHook(QStringLiteral("afterTask"), QStringLiteral("  scripts/after.sh "));
    ASSERT_TRUE(model.projectContext().hooks.has_value());
    ASSERT_EQ(model.projectContext().hooks->size(), 1);
    const model::ProjectHook hook = model.projectContext().hooks->at(0);
    EXPECT_EQ(hook.relativeExecutablePath, QStringLiteral("scripts/after.sh"));
    EXPECT_EQ(hook.event, model::ProjectHookEvent::afterTask);
    EXPECT_TRUE(hook.enabled);
    EXPECT_EQ(stored(m_selected.id).hooks, model.projectContext().hooks);

    advance();
    // An id that matches no hook leaves the list alone, but the profile is still dated and saved.
    ops.removeProjectHook(QUuid::createUuid());
    EXPECT_EQ(model.projectContext().hooks->size(), 1);
    EXPECT_EQ(stored(m_selected.id).updatedAt, model.now());

    advance();
    ops.removeProjectHook(model::uuidText(hook.id));
    // Removing the last hook leaves a list that is present and empty, unlike the missing list
    // checked before the first hook was added.
    EXPECT_TRUE(model.projectContext().hooks->isEmpty());
    EXPECT_TRUE(stored(m_selected.id).hooks->isEmpty());
    EXPECT_EQ(stored(m_selected.id).updatedAt, model.now());
}

TEST_F(ProjectContextOperationsTest, TheGeneralWorkspaceTakesDecisionsAndHooks)
{
    AppModel &model = startWithProjects();
    // The decision and hook calls take no workspace id, so this selection decides where they land.
    // General accepts them although it refuses instructions.
    model.selectThread(m_general.threads[0].id, m_general.id);
    ProjectContextOperations &ops = model.projectContextOperations();
    ops.addProjectDecision(QStringLiteral("t"), QStringLiteral("d"));
    ops.addProjectHook(model::ProjectHookEvent::taskFailed, QStringLiteral("fail.sh"));
    EXPECT_EQ(stored(m_general.id).decisions.size(), 1);
    ASSERT_TRUE(stored(m_general.id).hooks.has_value());
    EXPECT_EQ(stored(m_general.id).hooks->size(), 1);
}

} // namespace
} // namespace kestrove::engine::testing
