/*
 * Counts the model's one focus signal while a new thread, forks and the pipeline ask for the
 * prompt field, to show that each route passes through it a single time.
 */
#include "PipelineFixture.h"

#include "engine/ForkAndCompare.h"
#include "engine/ThreadManagement.h"

#include <QSignalSpy>

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;

namespace {

class FocusComposerTest : public PipelineFixture
{
};

// Whoever asks for the prompt field, the model says it once, through one signal.
TEST_F(FocusComposerTest, EveryRequestReachesTheOneModelSignal)
{
    AppModel &model = start();
    QSignalSpy focus(&model, &AppModel::focusComposerRequested);
    const auto key = *model.selectedKey();

    model.threadManagement().newThread(key.workspaceID);
    EXPECT_EQ(focus.count(), 1);
    model.forkAndCompare().forkThread(key.threadID, key.workspaceID, std::nullopt, true);
    EXPECT_EQ(focus.count(), 2);
    // A fork that is not selected leaves the prompt field alone, so the count stays at 2.
    model.forkAndCompare().forkThread(key.threadID, key.workspaceID, std::nullopt, false);
    EXPECT_EQ(focus.count(), 2);
    m_pipeline->focusComposer();
    EXPECT_EQ(focus.count(), 3);
}

} // namespace
