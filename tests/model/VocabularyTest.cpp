#include "model/AgentProvider.h"
#include "model/AppSection.h"
#include "model/ConnectionState.h"
#include "model/DiffHunk.h"
#include "model/ExternalProviderSession.h"
#include "model/GitWorkspaceSnapshot.h"
#include "model/GrokPermissionMode.h"
#include "model/ImagineItem.h"
#include "model/InstallStatus.h"
#include "model/KestroveInterfaceScale.h"
#include "model/PermissionRequest.h"
#include "model/ProviderRoutingMode.h"
#include "model/RunRecord.h"
#include "model/TaskWorkflowMode.h"
#include "model/TaskWorkspaceMode.h"
#include "model/TranscriptNavigationRequest.h"
#include "platform/DesktopWords.h"

#include <gtest/gtest.h>

using namespace kestrove::model;

TEST(RawValues, ExactCaseSensitiveReading)
{
    EXPECT_EQ(fromRawValue<AgentProvider>(QStringLiteral("grok")), AgentProvider::grok);
    EXPECT_FALSE(fromRawValue<AgentProvider>(QStringLiteral("Grok")));
    EXPECT_FALSE(fromRawValue<AgentProvider>(QStringLiteral(" grok")));
    EXPECT_EQ(fromRawValue<ProviderRoutingMode>(QStringLiteral("local_first")),
        ProviderRoutingMode::localFirst);
    EXPECT_FALSE(fromRawValue<ProviderRoutingMode>(QStringLiteral("localFirst")));
    EXPECT_EQ(rawValue(GrokPermissionMode::auto_), QStringLiteral("auto"));
    EXPECT_EQ(rawValue(GrokPermissionMode::fullAccess), QStringLiteral("full_access"));
    EXPECT_EQ(rawValue(InspectorTab::artifacts), QStringLiteral("Artifacts"));
    EXPECT_EQ(rawValue(RunRecordStatus::waitingApproval), QStringLiteral("waitingApproval"));
}

TEST(RawValues, AllCasesKeepDeclarationOrder)
{
    const auto providers = allCases<AgentProvider>();
    ASSERT_EQ(providers.size(), 7);
    EXPECT_EQ(providers.first(), AgentProvider::grok);
    EXPECT_EQ(providers.last(), AgentProvider::tasklet);
    QStringList texts;
    for (auto mode : allCases<ProviderRoutingMode>())
        texts << rawValue(mode);
    EXPECT_EQ(texts.join(QLatin1Char(',')),
        QStringLiteral("automatic,local_first,grok,codex,kimi,glm,claude,local,tasklet"));
    EXPECT_EQ(allCases<TaskWorkspaceMode>(),
        (QList<TaskWorkspaceMode> { TaskWorkspaceMode::shared, TaskWorkspaceMode::isolated }));
    for (auto section : allCases<AppSection>())
        EXPECT_EQ(fromRawValue<AppSection>(rawValue(section)), section);
}

TEST(RoutingModes, OnlyTheAutomaticModesHandOff)
{
    // Auto and Local first choose among the providers and may move on to another; every
    // other mode names the one provider it runs, under the provider's own name, and stays.
    QStringList handingOff;
    for (auto mode : allCases<ProviderRoutingMode>()) {
        const std::string name = rawValue(mode).toStdString();
        const std::optional<AgentProvider> pinned = fixedProvider(mode);
        EXPECT_EQ(allowsAutomaticHandoff(mode), !pinned.has_value()) << name;
        if (pinned)
            EXPECT_EQ(rawValue(*pinned), rawValue(mode)) << name;
        else
            handingOff << rawValue(mode);
    }
    EXPECT_EQ(
        handingOff, (QStringList { QStringLiteral("automatic"), QStringLiteral("local_first") }));
    EXPECT_FALSE(allowsAutomaticHandoff(ProviderRoutingMode::local));
}

namespace {
const QString kStyle = QStringLiteral(
    "RESPONSE STYLE\nWrite for easy scanning in readable Markdown. Lead with the direct answer. "
    "Use short paragraphs, descriptive headings only when useful, and bullets or numbered steps "
    "for multiple points. Put commands and code in fenced blocks. Never return a long wall of "
    "prose.");
} // namespace

TEST(PreparedPrompt, WrapsTheRequestPerMode)
{
    struct Case
    {
        TaskWorkflowMode mode;
        QString request;
        QString expected;
    };
    const QString plan = QStringLiteral(
        "WORKFLOW MODE: PLAN\nInvestigate the project and produce a concrete, reviewable "
        "implementation plan. Do not edit files or run mutating commands. Call out assumptions, "
        "risks, affected files, and verification. Wait for approval before implementation.\n\n");
    const QString review = QStringLiteral(
        "WORKFLOW MODE: REVIEW\nReview the current project state and uncommitted changes for "
        "correctness, regressions, security issues, and missing tests. Lead with specific findings "
        "and evidence. Do not modify files unless the user explicitly asks for fixes.\n\n");
    const QList<Case> cases = {
        { TaskWorkflowMode::build, QStringLiteral("Fix it"),
            kStyle + QStringLiteral("\n\nUSER REQUEST:\nFix it") },
        { TaskWorkflowMode::build, QString(), kStyle + QStringLiteral("\n\nUSER REQUEST:\n") },
        { TaskWorkflowMode::plan, QStringLiteral("  add <b>login</b>\n"),
            plan + kStyle + QStringLiteral("\n\nUSER REQUEST:\n  add <b>login</b>\n") },
        { TaskWorkflowMode::review, QStringLiteral("look"),
            review + kStyle + QStringLiteral("\n\nUSER REQUEST:\nlook") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(preparedPrompt(c.mode, c.request), c.expected) << c.request.toStdString();
    EXPECT_TRUE(
        preparedPrompt(TaskWorkflowMode::build, {}).startsWith(QStringLiteral("RESPONSE STYLE")));
    EXPECT_TRUE(
        preparedPrompt(TaskWorkflowMode::build, {}).endsWith(QStringLiteral("USER REQUEST:\n")));
}

TEST(GrokArguments, VectorPerModeModelAndEffort)
{
    struct Case
    {
        GrokPermissionMode mode;
        std::optional<QString> model;
        std::optional<QString> effort;
        const char *expected;
    };
    const std::optional<QString> none;
    const QList<Case> cases = {
        { GrokPermissionMode::ask, QStringLiteral("M"), QStringLiteral("E"),
            "--permission-mode default agent --model M --reasoning-effort E stdio" },
        { GrokPermissionMode::ask, QString(), QStringLiteral("default"),
            "--permission-mode default agent stdio" },
        { GrokPermissionMode::ask, none, QStringLiteral("Default"),
            "--permission-mode default agent --reasoning-effort Default stdio" },
        { GrokPermissionMode::auto_, QStringLiteral("grok-4"), none,
            "--permission-mode auto agent --model grok-4 stdio" },
        { GrokPermissionMode::auto_, none, QString(), "--permission-mode auto agent stdio" },
        { GrokPermissionMode::fullAccess, none, none, "agent --always-approve stdio" },
        { GrokPermissionMode::fullAccess, QStringLiteral("M"), QStringLiteral("high"),
            "agent --model M --reasoning-effort high --always-approve stdio" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(agentArguments(c.mode, c.model, c.effort).join(QLatin1Char(' ')),
            QString::fromLatin1(c.expected));
    // A model id with spaces stays one argument.
    EXPECT_EQ(agentArguments(GrokPermissionMode::ask, QStringLiteral("a b"), none).at(4),
        QStringLiteral("a b"));
}

TEST(PermissionDetail, SentencePerProviderAndMode)
{
    using P = AgentProvider;
    using M = GrokPermissionMode;
    struct Case
    {
        std::optional<P> provider;
        M mode;
        const char *expected;
    };
    const char *grokAsk = "Grok asks before actions that are not already allowed.";
    const char *grokAuto
        = "Grok's safety classifier approves routine actions and escalates others.";
    const char *grokFull = "Grok skips ordinary approval prompts. Deny rules, hooks, and any "
                           "configured sandbox still apply.";
    const char *tasklet
        = "Tasklet runs outside this Mac. Its workflow permissions are managed in Tasklet; "
          "kestrove confirms the handoff and reports whether the webhook accepted it.";
    const QList<Case> cases = {
        { P::grok, M::ask, grokAsk },
        { P::grok, M::auto_, grokAuto },
        { P::grok, M::fullAccess, grokFull },
        { P::codex, M::ask, grokAsk },
        { P::codex, M::auto_, grokAuto },
        { P::codex, M::fullAccess, grokFull },
        { std::nullopt, M::ask, grokAsk },
        { std::nullopt, M::auto_, grokAuto },
        { std::nullopt, M::fullAccess, grokFull },
        { P::kimi, M::ask, "Kimi uses manual mode and asks before tool actions." },
        { P::kimi, M::auto_, "Kimi handles approvals and questions autonomously." },
        { P::kimi, M::fullAccess,
            "Kimi uses YOLO mode for regular tool calls; sensitive actions and plan exits may "
            "still ask." },
        { P::glm, M::ask,
            "OpenCode applies its configured allow/deny rules and sends unresolved GLM tool "
            "actions here for approval." },
        { P::glm, M::auto_,
            "OpenCode applies its own permission rules and kestrove surfaces any action it still "
            "cannot decide." },
        { P::glm, M::fullAccess,
            "kestrove approves OpenCode tool prompts automatically. OpenCode deny rules still "
            "apply." },
        { P::claude, M::ask,
            "Claude Code uses its default permission checks and sends unresolved tool actions here "
            "for approval." },
        { P::claude, M::auto_,
            "Claude Code uses its native auto permission mode and escalates actions it cannot "
            "approve." },
        { P::claude, M::fullAccess,
            "Claude Code uses bypassPermissions. Explicit deny rules still apply." },
        { P::local, M::ask,
            "The local agent asks before actions that are not already allowed. Model prompts and "
            "tool results stay on your chosen runtime." },
        { P::local, M::auto_,
            "The local agent approves routine actions and escalates actions that still need a "
            "decision." },
        { P::local, M::fullAccess,
            "The local agent skips ordinary approval prompts. Workspace boundaries and explicit "
            "deny rules still apply." },
        { P::tasklet, M::ask, tasklet },
        { P::tasklet, M::auto_, tasklet },
        { P::tasklet, M::fullAccess, tasklet },
    };
    for (const auto &c : cases)
        EXPECT_EQ(detail(c.mode, c.provider),
            kestrove::platform::DesktopWords::say(QString::fromUtf8(c.expected)));
}

TEST(InterfaceScale, SnapsThenSteps)
{
    using namespace KestroveInterfaceScale;
    EXPECT_EQ(steps(), (QList<double> { 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5 }));
    struct Case
    {
        double from;
        double up;
        double down;
    };
    const QList<Case> cases = {
        { 1.5, 1.5, 1.4 },
        { 0.8, 0.9, 0.8 },
        { 1.04, 1.1, 0.9 },
        { 0.3, 0.9, 0.8 },
        { 2.0, 1.5, 1.4 },
        { 1.0, 1.1, 0.9 },
        { 1.2, 1.3, 1.1 },
        { 0.85, 0.9, 0.8 },
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(increased(c.from), c.up) << c.from;
        EXPECT_DOUBLE_EQ(decreased(c.from), c.down) << c.from;
    }
}

TEST(Records, SmallRecordRules)
{
    EXPECT_EQ(
        ConnectionState::failed(QStringLiteral("a")), ConnectionState::failed(QStringLiteral("a")));
    EXPECT_NE(
        ConnectionState::failed(QStringLiteral("a")), ConnectionState::failed(QStringLiteral("b")));
    EXPECT_NE(ConnectionState::ready(), ConnectionState::working());

    struct LabelCase
    {
        const char *status;
        const char *label;
    };
    for (const auto &c : { LabelCase { "??", "A" }, LabelCase { "RM", "R" },
             LabelCase { "UA", "A" }, LabelCase { "DU", "D" }, LabelCase { "UU", "U" },
             LabelCase { " M", "M" }, LabelCase { "MM", "M" } }) {
        GitChangedFile file { QStringLiteral("f"), QString::fromLatin1(c.status), 0, 0 };
        EXPECT_EQ(file.statusLabel(), QString::fromLatin1(c.label)) << c.status;
    }
    GitChangedFile zero { QStringLiteral("a"), QStringLiteral("M"), 0, 0 };
    EXPECT_EQ(zero.changeSummary(), QStringLiteral("+0 \u22120"));
    GitChangedFile twelve { QStringLiteral("a"), QStringLiteral("M"), 12, 3 };
    EXPECT_EQ(twelve.changeSummary(), QStringLiteral("+12 \u22123"));
    GitChangedFile partial { QStringLiteral("b"), QStringLiteral("M"), 5, std::nullopt };
    EXPECT_FALSE(partial.changeSummary());
    GitWorkspaceSnapshot snapshot = GitWorkspaceSnapshot::unavailable();
    EXPECT_EQ(snapshot.additions(), 0);
    EXPECT_FALSE(snapshot.isRepository);
    EXPECT_LT(snapshot.refreshedAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
    snapshot.files
        = { partial, GitChangedFile { QStringLiteral("c"), QStringLiteral("A"), std::nullopt, 2 } };
    EXPECT_EQ(snapshot.additions(), 5);
    EXPECT_EQ(snapshot.deletions(), 2);

    ExternalProviderSession a { AgentProvider::codex, QStringLiteral("0123"), {}, {}, {}, {},
        ExternalSessionActivity::idle, {} };
    ExternalProviderSession b = a;
    b.provider = AgentProvider::claude;
    EXPECT_EQ(a.id(), QStringLiteral("codex:0123"));
    EXPECT_NE(a.id(), b.id());

    const auto first = TranscriptNavigationRequest::to(QStringLiteral("e1"));
    const auto second = TranscriptNavigationRequest::to(QStringLiteral("e1"));
    EXPECT_NE(first, second);

    DiffHunk h1 { QStringLiteral("a.cpp"), QStringLiteral("@@ -1 +1 @@"), QStringLiteral("x"), 1,
        1 };
    DiffHunk h2 = h1;
    h2.body = QStringLiteral("y");
    EXPECT_EQ(h1.id(), h2.id());
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h1.id(), QStringLiteral("a.cpp|@@ -1 +1 @@"));
    EXPECT_EQ(rawValue(TaskWorkspaceMode::isolated), QStringLiteral("isolated"));
}

TEST(RunStatus, ActiveAndAttentionTable)
{
    struct Case
    {
        RunRecordStatus status;
        bool active;
        bool attention;
    };
    using S = RunRecordStatus;
    for (const auto &c : { Case { S::starting, true, false }, Case { S::running, true, false },
             Case { S::waitingApproval, true, true }, Case { S::completed, false, false },
             Case { S::failed, false, true }, Case { S::cancelled, false, false },
             Case { S::interrupted, false, true } }) {
        EXPECT_EQ(isActive(c.status), c.active) << rawValue(c.status).toStdString();
        EXPECT_EQ(needsAttention(c.status), c.attention) << rawValue(c.status).toStdString();
    }
    RunActivity x { newUuid(), QStringLiteral("A"), newUuid(), QStringLiteral("T"), {} };
    x.run.id = newUuid();
    RunActivity y = x;
    y.workspaceName = QStringLiteral("B");
    EXPECT_EQ(x.id(), y.id());
}
