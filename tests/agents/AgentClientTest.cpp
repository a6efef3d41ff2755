/*
 * Checks how agent errors are classified and wrapped, without any runtime process. A failure
 * counts as a usage limit by its kind when it holds an AgentRuntimeError, and by its text when it
 * does not. The last test follows an error into AgentError and then StartResult, to see that the
 * details callers branch on survive the wrapping.
 */
#include "agents/AgentClient.h"

#include <gtest/gtest.h>

using namespace kestrove::agents;

namespace {

// The provider is fixed because no test here reads it; kind and message are what vary.
AgentRuntimeError runtimeError(AgentRuntimeError::Kind kind, const QString &message)
{
    return AgentRuntimeError { kestrove::model::AgentProvider::codex, kind, message };
}

} // namespace

TEST(UsageLimitTest, RuntimeErrorsCountByKindAlone)
{
    EXPECT_TRUE(isUsageLimitFailure(runtimeError(AgentRuntimeError::Kind::usageLimit, QString())));
    EXPECT_FALSE(isUsageLimitFailure(
        runtimeError(AgentRuntimeError::Kind::protocolError, QStringLiteral("usage limit hit"))));
    // The same rule through the wrapper: "quota" would match as plain text, but the disconnected
    // kind decides.
    EXPECT_FALSE(
        AgentError(runtimeError(AgentRuntimeError::Kind::disconnected, QStringLiteral("quota")))
            .isUsageLimitFailure());
}

TEST(UsageLimitTest, OtherErrorsCountByTheirTextIgnoringCase)
{
    const struct
    {
        // "allowance" alone is not enough: with "reached" or "exhausted" it counts, with "renews"
        // it does not.
        const char *text;
        bool expected;
    } cases[] = {
        { "You hit your usage limit.", true },
        { "RATE LIMIT exceeded", true },
        { "Quota exceeded for today", true },
        { "Allowance reached", true },
        { "Your allowance is exhausted", true },
        { "allowance exhaustion", true },
        { "Your allowance renews tomorrow", false },
        { "The model runtime disconnected.", false },
        { "", false },
    };
    for (const auto &c : cases) {
        const AgentError error(QStringLiteral("SomeClientError"), 0, QString::fromUtf8(c.text));
        EXPECT_EQ(error.isUsageLimitFailure(), c.expected) << c.text;
    }
}

TEST(AgentErrorTest, KeepsDescriptionDomainAndCase)
{
    const AgentError wrapped(
        runtimeError(AgentRuntimeError::Kind::authentication, QStringLiteral("Sign in")));
    EXPECT_EQ(wrapped.localizedDescription(), QStringLiteral("Sign in"));
    EXPECT_EQ(wrapped.domain(), AgentError::runtimeErrorDomain);
    ASSERT_NE(wrapped.runtimeError(), nullptr);
    EXPECT_EQ(wrapped.runtimeError()->kind, AgentRuntimeError::Kind::authentication);

    const AgentError other(QStringLiteral("X"), 3, QStringLiteral("text"));
    EXPECT_EQ(other.runtimeError(), nullptr);
    EXPECT_EQ(other.code(), 3);

    const StartResult failed(other);
    EXPECT_FALSE(failed.succeeded());
    const StartResult ok(AgentStartResult { QStringLiteral("S"), true });
    ASSERT_TRUE(ok.succeeded());
    EXPECT_EQ(ok.value().sessionId, QStringLiteral("S"));
}
