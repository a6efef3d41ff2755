/*
 * Gives routing modes their stored text, their pinned provider and their wording for the user. The
 * split between automatic and fixed modes rests on fixedProvider, which the registry's routing
 * order also uses. Titles of fixed modes are looked up in the registry, so they follow the
 * provider's short label. A new mode needs a row in the table and a case in both fixedProvider and
 * detail.
 */
#include "model/ProviderRoutingMode.h"
#include "model/ProviderRegistry.h"

namespace kestrove::model {

namespace {
// The stored texts are separate from the titles, so a title can change without touching saved
// settings. "local" pins the local provider, while "local_first" is an automatic order that starts
// with it.
const rawvalue_detail::RawValueRow<ProviderRoutingMode> kProviderRoutingModeRows[] = {
    { ProviderRoutingMode::automatic, "automatic" },
    { ProviderRoutingMode::localFirst, "local_first" },
    { ProviderRoutingMode::grok, "grok" },
    { ProviderRoutingMode::codex, "codex" },
    { ProviderRoutingMode::kimi, "kimi" },
    { ProviderRoutingMode::glm, "glm" },
    { ProviderRoutingMode::claude, "claude" },
    { ProviderRoutingMode::local, "local" },
    { ProviderRoutingMode::tasklet, "tasklet" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ProviderRoutingMode, kProviderRoutingModeRows)

bool allowsAutomaticHandoff(ProviderRoutingMode mode)
{
    // Must name the same modes for which fixedProvider returns nothing; a mode added to one and
    // not the other would get a routing order that disagrees with its handoff rule.
    return mode == ProviderRoutingMode::automatic || mode == ProviderRoutingMode::localFirst;
}

// Maps by name rather than by casting, since the two enumerations do not share numbering: the
// automatic modes come first here.
std::optional<AgentProvider> fixedProvider(ProviderRoutingMode mode)
{
    switch (mode) {
    case ProviderRoutingMode::automatic:
    case ProviderRoutingMode::localFirst:
        return std::nullopt;
    case ProviderRoutingMode::grok:
        return AgentProvider::grok;
    case ProviderRoutingMode::codex:
        return AgentProvider::codex;
    case ProviderRoutingMode::kimi:
        return AgentProvider::kimi;
    case ProviderRoutingMode::glm:
        return AgentProvider::glm;
    case ProviderRoutingMode::claude:
        return AgentProvider::claude;
    case ProviderRoutingMode::local:
        return AgentProvider::local;
    case ProviderRoutingMode::tasklet:
        return AgentProvider::tasklet;
    }
    // Covers a value outside the enumeration, which is then routed like an automatic mode.
    return std::nullopt;
}

// Only the automatic modes have a title of their own here. For codex the path goes through
// fixedProvider to the registry row and gives "Codex".
QString title(ProviderRoutingMode mode)
{
    switch (mode) {
    case ProviderRoutingMode::automatic:
        return QStringLiteral("Auto");
    case ProviderRoutingMode::localFirst:
        return QStringLiteral("Local first");
    default:
        break;
    }
    const auto provider = fixedProvider(mode);
    // The fallback applies when no provider is pinned, so a value outside the enumeration is
    // titled "Auto", in line with how it is routed.
    return provider ? ProviderRegistry::descriptor(*provider).shortLabel : QStringLiteral("Auto");
}

QString detail(ProviderRoutingMode mode)
{
    switch (mode) {
    // This sentence and the next describe the base orders in ProviderRegistry::routingOrder, and
    // have to change together with them.
    case ProviderRoutingMode::automatic:
        return QStringLiteral(
            "Use installed subscriptions first, then a local runtime, and only hand off "
            "when an allowance is exhausted.");
    case ProviderRoutingMode::localFirst:
        return QStringLiteral(
            "Prefer a detected local model, then hand off to installed subscriptions if "
            "the local runtime is unavailable.");
    case ProviderRoutingMode::grok:
        return QStringLiteral("Always use the signed-in SuperGrok subscription.");
    case ProviderRoutingMode::codex:
        return QStringLiteral("Always use the signed-in ChatGPT subscription through Codex.");
    case ProviderRoutingMode::kimi:
        return QStringLiteral("Always use the signed-in Kimi membership through Kimi Code.");
    case ProviderRoutingMode::glm:
        return QStringLiteral("Always use the GLM Coding Plan configured in OpenCode.");
    case ProviderRoutingMode::claude:
        return QStringLiteral("Always use the signed-in Claude subscription through Claude Code.");
    case ProviderRoutingMode::local:
        return QStringLiteral("Always use a model served by Ollama, LM Studio, or another local "
                              "OpenAI-compatible runtime.");
    case ProviderRoutingMode::tasklet:
        return QStringLiteral(
            "Hand this task to the configured Tasklet webhook as cloud background work.");
    }
    // Unlike title, a value outside the enumeration gets empty text here.
    return {};
}

} // namespace kestrove::model
