/*
 * Translates a permission mode into its stored text, the agent's command line and the words and
 * symbol shown for it. The command line depends on the mode, model and effort but not on the
 * provider, while the explanation depends on mode and provider: detailRow picks the provider's
 * three texts and detail picks one of them by mode. A new mode therefore needs a table row, a
 * DetailRow member and a case in each of the functions that choose by mode.
 */
#include "model/GrokPermissionMode.h"
#include "platform/DesktopWords.h"

namespace kestrove::model {

namespace {
// The stored text can differ from the enumerator: fullAccess is kept as "full_access".
const rawvalue_detail::RawValueRow<GrokPermissionMode> kGrokPermissionModeRows[] = {
    { GrokPermissionMode::ask, "ask" },
    { GrokPermissionMode::auto_, "auto" },
    { GrokPermissionMode::fullAccess, "full_access" },
};

// One provider's explanations, one per mode. The pointers refer to string literals, which live as
// long as the program, so a row can be copied and returned freely.
struct DetailRow
{
    const char *ask;
    const char *automatic;
    const char *fullAccess;
};

DetailRow detailRow(std::optional<AgentProvider> provider)
{
    // No provider counts as Grok. Grok and Codex leave the switch and share the row after it. With
    // no default case, a compiler that checks enum switches can point out a provider that has no
    // case.
    switch (provider.value_or(AgentProvider::grok)) {
    case AgentProvider::grok:
    case AgentProvider::codex:
        break;
    case AgentProvider::kimi:
        return { "Kimi uses manual mode and asks before tool actions.",
            "Kimi handles approvals and questions autonomously.",
            "Kimi uses YOLO mode for regular tool calls; sensitive actions and plan exits may "
            "still ask." };
    case AgentProvider::glm:
        return { "OpenCode applies its configured allow/deny rules and sends unresolved GLM tool "
                 "actions here for approval.",
            "OpenCode applies its own permission rules and kestrove surfaces any action it "
            "still cannot decide.",
            "kestrove approves OpenCode tool prompts automatically. OpenCode deny rules still "
            "apply." };
    case AgentProvider::claude:
        return { "Claude Code uses its default permission checks and sends unresolved tool actions "
                 "here for approval.",
            "Claude Code uses its native auto permission mode and escalates actions it cannot "
            "approve.",
            "Claude Code uses bypassPermissions. Explicit deny rules still apply." };
    case AgentProvider::local:
        return { "The local agent asks before actions that are not already allowed. Model prompts "
                 "and tool results stay on your chosen runtime.",
            "The local agent approves routine actions and escalates actions that still need a "
            "decision.",
            "The local agent skips ordinary approval prompts. Workspace boundaries and "
            "explicit deny rules still apply." };
    case AgentProvider::tasklet: {
        const char *text = "Tasklet runs outside this Mac. Its workflow permissions are managed in "
                           "Tasklet; kestrove confirms the handoff and reports whether the webhook "
                           "accepted it.";
        // The mode makes no difference here, so the three members point to the same text.
        return { text, text, text };
    }
    }
    return { "Grok asks before actions that are not already allowed.",
        "Grok's safety classifier approves routine actions and escalates others.",
        "Grok skips ordinary approval prompts. Deny rules, hooks, and any configured sandbox "
        "still apply." };
}
} // namespace

KESTROVE_DEFINE_RAW_VALUES(GrokPermissionMode, kGrokPermissionModeRows)

QStringList agentArguments(GrokPermissionMode mode, const std::optional<QString> &model,
    const std::optional<QString> &effort)
{
    // The order matters: --permission-mode goes before the agent subcommand, the other options
    // between agent and stdio. Auto with model "m" and effort "high" gives: --permission-mode auto
    // agent --model m --reasoning-effort high stdio.
    QStringList arguments;
    if (mode == GrokPermissionMode::ask)
        arguments << QStringLiteral("--permission-mode") << QStringLiteral("default");
    else if (mode == GrokPermissionMode::auto_)
        arguments << QStringLiteral("--permission-mode") << QStringLiteral("auto");
    arguments << QStringLiteral("agent");
    if (model && !model->isEmpty())
        arguments << QStringLiteral("--model") << *model;
    // An effort of "default" is treated like none, so the option is left out and the executable
    // uses its own setting.
    if (effort && !effort->isEmpty() && *effort != QLatin1String("default"))
        arguments << QStringLiteral("--reasoning-effort") << *effort;
    // Full access passes no --permission-mode above; this flag takes its place, giving "agent
    // --always-approve stdio" when neither model nor effort is set.
    if (mode == GrokPermissionMode::fullAccess)
        arguments << QStringLiteral("--always-approve");
    arguments << QStringLiteral("stdio");
    return arguments;
}

QString detail(GrokPermissionMode mode, std::optional<AgentProvider> provider)
{
    const DetailRow row = detailRow(provider);
    switch (mode) {
    case GrokPermissionMode::ask:
        // The texts are UTF-8 literals, so they are decoded first and then passed through
        // DesktopWords before being shown.
        return platform::DesktopWords::say(QString::fromUtf8(row.ask));
    case GrokPermissionMode::auto_:
        return platform::DesktopWords::say(QString::fromUtf8(row.automatic));
    case GrokPermissionMode::fullAccess:
        return platform::DesktopWords::say(QString::fromUtf8(row.fullAccess));
    }
    // Reached only by a value outside the enumerators, since the three cases return.
    return {};
}

QString title(GrokPermissionMode mode)
{
    switch (mode) {
    case GrokPermissionMode::ask:
        return QStringLiteral("Ask");
    case GrokPermissionMode::auto_:
        return QStringLiteral("Auto");
    case GrokPermissionMode::fullAccess:
        // Leaves the switch for the return below, which also gives the function a result on every
        // path; symbol() is built the same way.
        break;
    }
    return QStringLiteral("Full access");
}

QString symbol(GrokPermissionMode mode)
{
    switch (mode) {
    case GrokPermissionMode::ask:
        return QStringLiteral("hand.raised.fill");
    case GrokPermissionMode::auto_:
        return QStringLiteral("checkmark.shield.fill");
    case GrokPermissionMode::fullAccess:
        break;
    }
    return QStringLiteral("bolt.shield.fill");
}

} // namespace kestrove::model
