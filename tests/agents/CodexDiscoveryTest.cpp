#include "agents/CodexDiscovery.h"
#include "agents/CodexTestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrove::agents;
using namespace kestrove::testing;
using namespace kestrove::testing::codex;
using kestrove::model::ProviderEffortOption;
using kestrove::model::ProviderModelOption;

namespace {

class CodexDiscoveryTest : public ::testing::Test
{
protected:
    // Also sets `recordPath`, so a test has to call this before it reads the peer's record.
    QString peer(const QJsonArray &script)
    {
        recordPath = dir.filePath(QStringLiteral("record.jsonl"));
        return makeScriptedPeer(
            dir.filePath(QStringLiteral("bin")), QStringLiteral("codex"), script, recordPath);
    }

    // The default deadline of 20 s is longer than the 15 s wait below. A test that passes without
    // its own deadline therefore got its result from an answer, an exit or a failed start, not
    // from the deadline running out.
    std::optional<CodexDiscoveryResult> discover(
        const QString &exe, std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        std::optional<CodexDiscoveryResult> result;
        int calls = 0;
        CodexDiscovery::discover(
            exe, dir.path(),
            [&](const CodexDiscoveryResult &r) {
                result = r;
                ++calls;
            },
            deadline);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 15000));
        // The condition never holds, so this waits the full 50 ms and gives a second, unwanted
        // callback time to arrive before the calls are counted.
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Holds the peer, its record and the pid file, and is also the directory passed to discovery.
    // It is deleted together with the fixture.
    QTemporaryDir dir;
    QString recordPath;
};

ProviderEffortOption effort(const char *id, const char *label, const char *detail)
{
    return ProviderEffortOption { QString::fromUtf8(id), QString::fromUtf8(label),
        QString::fromUtf8(detail) };
}

// Builds a runtime that answers both queries; `models` and `limits` are the JSON texts of the two
// `result` objects. The process id is written first, so that it is on disk before discovery can
// finish and end the process.
QJsonArray answersAll(const QString &pidPath, const char *models, const char *limits)
{
    QJsonArray script { writePid(pidPath) };
    const QJsonArray handshake = steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"method": "initialized"}})",
        R"({"expect": {"id": 2, "method": "model/list"}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}})",
    });
    for (const QJsonValue &step : handshake)
        script.append(step);
    // Both requests are open by now, so the answers carry explicit ids. Id 3 is answered before id
    // 2, which means the client has to match answers by id and not by order.
    script.append(QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), 3 }, { QStringLiteral("result"), json(limits) } } } });
    script.append(QJsonObject { { QStringLiteral("send"),
        QJsonObject { { QStringLiteral("jsonrpc"), QStringLiteral("2.0") },
            { QStringLiteral("id"), 2 }, { QStringLiteral("result"), json(models) } } } });
    // Stays alive until it is terminated.
    script.append(json(R"({"sleep": 30})"));
    return script;
}

} // namespace

TEST_F(CodexDiscoveryTest, DeliversModelsEffortsAndUsageAtOnceAndEndsTheChild)
{
    const QString pidPath = dir.filePath(QStringLiteral("pid"));
    // Of the five entries only `gpt-a` and `gpt-b` are usable. The hidden one, the one with an
    // empty model and the one without a model must be dropped without spoiling the rest.
    const QString exe = peer(answersAll(pidPath,
        R"({"data": [
            {"model": "gpt-a", "displayName": "A", "description": "First"},
            {"model": "gpt-b", "isDefault": true, "supportedReasoningEfforts": [
                {"reasoningEffort": "low", "description": ""}, {"reasoningEffort": "xhigh"}, {"description": "x"}]},
            {"model": "gpt-hidden", "hidden": true},
            {"model": ""},
            {"displayName": "no id"}]})",
        R"({"rateLimits": {"primary": {"usedPercent": 42}}})"));
    QElapsedTimer timer;
    timer.start();
    const auto result = discover(exe);
    ASSERT_TRUE(result);
    // Well below both the 20 s deadline and the peer's 30 s sleep, so the result must have been
    // delivered because both answers had arrived.
    EXPECT_LT(timer.elapsed(), 8000);

    // The default effort is put in front of the listed ones. An empty and an absent description
    // both get the generated sentence, and the third listed effort is dropped because it has no
    // `reasoningEffort`.
    const QList<ProviderEffortOption> bEfforts {
        CodexDiscovery::defaultEffort(),
        effort("low", "Low", "Use low reasoning effort for this session."),
        effort("xhigh", "Extra high", "Use xhigh reasoning effort for this session."),
    };
    // The default entry takes over the efforts of the model marked `isDefault`, here `gpt-b`.
    ProviderModelOption first = CodexDiscovery::defaultModel();
    first.efforts = bEfforts;
    // `gpt-b` has no display name and falls back to its id, while its absent description stays
    // empty. `gpt-a` lists no efforts and gets the default effort alone.
    const QList<ProviderModelOption> expected {
        first,
        ProviderModelOption { QStringLiteral("gpt-a"), QStringLiteral("A"), QStringLiteral("First"),
            false, { CodexDiscovery::defaultEffort() } },
        ProviderModelOption {
            QStringLiteral("gpt-b"), QStringLiteral("gpt-b"), QString(), true, bEfforts },
    };
    EXPECT_EQ(result->models, expected);
    ASSERT_TRUE(result->usage.has_value());
    EXPECT_EQ(result->usage->primaryUsedPercent, 42.0);

    const QList<QJsonObject> lines = readPeerRecord(recordPath).received;
    // Fatal on a mismatch because the lines are indexed below. Whole objects are compared, so an
    // additional field in a message fails the test too.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], json(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {
        "clientInfo": {"name": "kestrove", "title": "kestrove", "version": "discovery"},
        "capabilities": {"experimentalApi": true}}})"));
    EXPECT_EQ(lines[1], json(R"({"jsonrpc": "2.0", "method": "initialized"})"));
    EXPECT_EQ(lines[2],
        json(
            R"({"jsonrpc": "2.0", "id": 2, "method": "model/list", "params": {"includeHidden": false}})"));
    EXPECT_EQ(lines[3],
        json(R"({"jsonrpc": "2.0", "id": 3, "method": "account/rateLimits/read", "params": {}})"));

    EXPECT_EQ(readPeerRecord(recordPath).argv, QStringList { QStringLiteral("app-server") });
    // The child is ended once both answers are in, long before its own 30 s are up.
    EXPECT_TRUE(processGone(readPid(pidPath)));
}

TEST_F(CodexDiscoveryTest, SilentRuntimeGivesTheDefaultAtTheDeadline)
{
    const QString pidPath = dir.filePath(QStringLiteral("pid"));
    const QString exe = peer(QJsonArray { writePid(pidPath), json(R"({"sleep": 30})") });
    QElapsedTimer timer;
    timer.start();
    const auto result = discover(exe, std::chrono::milliseconds(400));
    ASSERT_TRUE(result);
    // Slightly under the 400 ms deadline to allow for timer slack. A result given at once, plus
    // the helper's 50 ms wait, would fall well short of it.
    EXPECT_GE(timer.elapsed(), 350);
    EXPECT_EQ(result->models, QList<ProviderModelOption> { CodexDiscovery::defaultModel() });
    EXPECT_FALSE(result->usage.has_value());
    EXPECT_TRUE(processGone(readPid(pidPath)));
}

TEST_F(CodexDiscoveryTest, RuntimeThatCannotStartGivesTheDefaultAtOnce)
{
    const auto result = discover(dir.filePath(QStringLiteral("no-such-codex")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->models, QList<ProviderModelOption> { CodexDiscovery::defaultModel() });
    EXPECT_FALSE(result->usage.has_value());
}

TEST_F(CodexDiscoveryTest, RuntimeThatExitsEndsTheRun)
{
    // Initialization is refused, yet the script still has the client ask for models. The peer then
    // exits without answering, and that exit has to end the run before the deadline.
    const QString exe = peer(steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"replyError": {"code": -32000, "message": "not signed in"}})",
        R"({"expect": {"id": 2, "method": "model/list"}})",
        R"({"exit": 1})",
    }));
    const auto result = discover(exe);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->models, QList<ProviderModelOption> { CodexDiscovery::defaultModel() });
    EXPECT_FALSE(result->usage.has_value());
}

TEST_F(CodexDiscoveryTest, RateLimitErrorCountsAsReceivedAndUnusableModelsKeepTheDefault)
{
    // With `skip`, the peer may pass over messages sent before the rate limit request. The model
    // answer arrives in two pieces, the closing brace 0.1 s after the rest, so the client must
    // buffer an incomplete line until its newline comes.
    QJsonArray script = steps({
        R"({"expect": {"id": 1, "method": "initialize"}})",
        R"({"reply": {}})",
        R"({"expect": {"id": 3, "method": "account/rateLimits/read"}, "skip": true})",
        R"({"replyError": {"code": -32000, "message": "nope"}})",
        R"({"raw": "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"data\":[{\"model\":\"m\",\"hidden\":true}]}", "newline": false})",
        R"({"sleep": 0.1})",
        R"({"raw": "}"})",
        R"({"sleep": 30})",
    });
    // The peer sleeps on after its answers, so a result within the 15 s wait shows that the error
    // closed the rate limit query. The only model is hidden, which leaves just the default entry.
    const auto result = discover(peer(script));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->models, QList<ProviderModelOption> { CodexDiscovery::defaultModel() });
    EXPECT_FALSE(result->usage.has_value());
}

TEST(CodexDiscoveryModels, DefaultEntryAndUnusableLists)
{
    const ProviderModelOption def = CodexDiscovery::defaultModel();
    EXPECT_EQ(def.id, QStringLiteral("default"));
    EXPECT_EQ(def.label, QStringLiteral("Default"));
    EXPECT_EQ(def.detail, QStringLiteral("Use the provider's recommended model."));
    EXPECT_TRUE(def.isDefault);
    EXPECT_EQ(def.efforts,
        QList<ProviderEffortOption> {
            effort("default", "Default", "Use the model's recommended reasoning effort.") });

    // An unusable answer must return this list unchanged.
    const QList<ProviderModelOption> current { def };
    EXPECT_EQ(CodexDiscovery::parseModels(json(R"({"data": []})"), current), current);
    EXPECT_EQ(CodexDiscovery::parseModels(json(R"({"data": "x"})"), current), current);
    // A single entry that is not an object rejects the whole list, even though `a` would be
    // usable. Objects without a usable model are merely skipped.
    EXPECT_EQ(
        CodexDiscovery::parseModels(json(R"({"data": [{"model": "a"}, 3]})"), current), current);

    // No entry marked default: the default entry keeps the default effort alone.
    const auto models = CodexDiscovery::parseModels(
        json(R"({"data": [{"model": "a", "displayName": "", "supportedReasoningEfforts": [
            {"reasoningEffort": "medium", "description": "Balanced"}]}]})"),
        current);
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0], def);
    // An empty display name is kept as it is; only an absent one is replaced by the id.
    EXPECT_EQ(models[1].label, QString());
    EXPECT_EQ(models[1].efforts,
        (QList<ProviderEffortOption> {
            CodexDiscovery::defaultEffort(), effort("medium", "Medium", "Balanced") }));
}
