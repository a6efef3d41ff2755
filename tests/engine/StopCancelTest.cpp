#include "PipelineFixture.h"

#include "engine/ThreadManagement.h"

using namespace kestrove;
using namespace kestrove::engine;
using namespace kestrove::engine::testing;

namespace {

// The agent works until it is told to cancel. It ignores SIGTERM so that whatever reached
// its stdin before the client stopped is still read and recorded.
QJsonArray turnUntilCancelled()
{
    return concat({ script(R"([{"ignoreTerm": true}])"), acpNewSession(), script(R"([
        {"expect": {"method": "session/prompt"}, "name": "prompt"},
        {"expect": {"method": "session/cancel"}, "skip": true},
        {"send": {"jsonrpc": "2.0", "id": "${prompt.id}", "result": {"stopReason": "cancelled"}}}
    ])") });
}

struct StopCase
{
    const char *name;
    // What the user does right after pressing Stop.
    std::function<void(AppModel &)> afterStop;
};

void PrintTo(const StopCase &stopCase, std::ostream *out)
{
    *out << stopCase.name;
}

class StopCancelTest : public PipelineFixture, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StopCancelTest, TheRuntimeIsToldToCancelTheWorkingTurn)
{
    installAgent(AgentProvider::grok, turnUntilCancelled());
    AppModel &model = start();
    m_pipeline->send(QStringLiteral("Long job"));
    ASSERT_TRUE(waitForRun(RunRecordStatus::running, 15000));
    ASSERT_TRUE(waitUntil([&] {
        return receivedMethods(AgentProvider::grok).contains(QStringLiteral("session/prompt"));
    }));

    model.stopWorking();
    EXPECT_EQ(lastRun().status, RunRecordStatus::cancelled);
    if (GetParam().afterStop)
        GetParam().afterStop(model);

    EXPECT_TRUE(waitUntil([&] {
        return receivedMethods(AgentProvider::grok).contains(QStringLiteral("session/cancel"));
    }));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopCancelTest,
    ::testing::Values(StopCase { "StopAlone", nullptr },
        // The client is dropped at once: what it was told last must still go out.
        StopCase { "StopThenReset", [](AppModel &model) { model.resetConnection(); } },
        StopCase { "StopThenDelete",
            [](AppModel &model) {
                const ThreadExecutionKey key = *model.selectedKey();
                model.threadManagement().deleteThread(key.threadID, key.workspaceID);
            } }),
    [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

} // namespace
