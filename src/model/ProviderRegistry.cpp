/*
 * Holds the provider table as code and derives the order in which providers are tried. A
 * descriptor is built anew on each call from a switch over the provider, and the short label and
 * the full list are both taken from it, so a provider's facts are stated once. Routing first asks
 * whether the mode pins a provider, and otherwise picks one of two base orders and moves the
 * active provider to its front.
 */
#include "model/ProviderRegistry.h"
#include "platform/DesktopWords.h"

namespace kestrove::model::ProviderRegistry {

namespace {
// The six flags are positional booleans, so a swapped pair still compiles; check the order here
// when editing a call. Chat is on and images are off for every provider built this way.
ProviderCapabilities capabilities(bool tools, bool reasoningEffort, bool usageReporting,
    bool manualUsageReset, bool resumableSessions, bool backgroundExecution)
{
    ProviderCapabilities c;
    c.chat = true;
    c.tools = tools;
    c.images = false;
    c.reasoningEffort = reasoningEffort;
    c.usageReporting = usageReporting;
    c.manualUsageReset = manualUsageReset;
    c.resumableSessions = resumableSessions;
    c.backgroundExecution = backgroundExecution;
    return c;
}

ProviderDescriptor row(AgentProvider provider, const char *label, const char *shortLabel,
    const char *systemImage, ProviderCategory category, ProviderExecutionLocation location,
    ProviderBillingMode billing, ProviderCapabilities caps, const char *summary)
{
    ProviderDescriptor d;
    // The id is the provider's raw value, so it matches the text under which the provider itself
    // is stored.
    d.id = rawValue(provider);
    d.label = QString::fromUtf8(label);
    d.shortLabel = QString::fromUtf8(shortLabel);
    d.systemImage = QString::fromUtf8(systemImage);
    d.category = category;
    d.executionLocation = location;
    d.billingMode = billing;
    d.capabilities = caps;
    // Only the summary goes through DesktopWords; the labels are used as written.
    d.summary = platform::DesktopWords::say(QString::fromUtf8(summary));
    return d;
}
} // namespace

ProviderDescriptor descriptor(AgentProvider provider)
{
    using C = ProviderCategory;
    using L = ProviderExecutionLocation;
    using B = ProviderBillingMode;
    // Shared by grok, kimi, glm and claude: tools, reasoning effort, usage reporting and resumable
    // sessions, without manual reset or background execution. A change here reaches all four.
    const ProviderCapabilities subscriptionAgent
        = capabilities(true, true, true, false, true, false);
    // Without a default label, a compiler that warns about unhandled enumerators can point out a
    // provider that has no row.
    switch (provider) {
    case AgentProvider::grok:
        return row(provider, "Grok", "Grok", "xmark", C::subscription, L::thisMac, B::subscription,
            subscriptionAgent, "Grok Build using the SuperGrok account signed in on this Mac.");
    case AgentProvider::codex:
        // Differs from the shared set in one flag: this is the only row with manual usage reset.
        return row(provider, "ChatGPT / Codex", "Codex", "sparkles", C::subscription, L::thisMac,
            B::subscription, capabilities(true, true, true, true, true, false),
            "Codex using the ChatGPT account signed in on this Mac.");
    case AgentProvider::kimi:
        return row(provider, "Kimi Code", "Kimi", "moon.stars.fill", C::subscription, L::thisMac,
            B::subscription, subscriptionAgent,
            "Kimi Code ACP using the membership signed in on this Mac.");
    case AgentProvider::glm:
        return row(provider, "GLM Coding Plan", "GLM", "cube.transparent.fill", C::subscription,
            L::thisMac, B::subscription, subscriptionAgent,
            "A guarded Z.AI Coding Plan model through OpenCode ACP.");
    case AgentProvider::claude:
        return row(provider, "Claude", "Claude", "circle.hexagongrid.fill", C::subscription,
            L::thisMac, B::subscription, subscriptionAgent,
            "Claude Code using the Claude account signed in on this Mac.");
    case AgentProvider::local:
        return row(provider, "Local Models", "Local", "desktopcomputer", C::local, L::localNetwork,
            B::localCompute, capabilities(true, false, false, false, true, false),
            "Ollama, LM Studio, or another OpenAI-compatible runtime without metered API "
            "billing.");
    case AgentProvider::tasklet:
        // Apart from chat, background execution is the only capability set here.
        return row(provider, "Tasklet", "Tasklet", "cloud.fill", C::cloud, L::cloud,
            B::externalPlan, capabilities(false, false, false, false, false, true),
            "Dispatch work to a Tasklet workflow through its inbound webhook.");
    }
    // Reached only for a value outside the listed cases; the result is a default descriptor with
    // an empty id.
    return {};
}

QString shortLabel(AgentProvider provider)
{
    return descriptor(provider).shortLabel;
}

QList<ProviderDescriptor> all()
{
    QList<ProviderDescriptor> rows;
    // The order comes from the raw value table of AgentProvider, not from the switch above.
    for (AgentProvider provider : allCases<AgentProvider>())
        rows.append(descriptor(provider));
    return rows;
}

QList<AgentProvider> routingOrder(ProviderRoutingMode mode, std::optional<AgentProvider> active)
{
    using P = AgentProvider;
    // A pinned provider is the whole list, so the active provider has no say and there is nothing
    // to fall back to.
    if (const auto fixed = fixedProvider(mode))
        return { *fixed };
    // Tasklet is in neither list, so it is reached only through its own fixed mode.
    const QList<P> base = mode == ProviderRoutingMode::localFirst
        ? QList<P> { P::local, P::grok, P::codex, P::kimi, P::glm, P::claude }
        : QList<P> { P::grok, P::codex, P::kimi, P::glm, P::claude, P::local };
    // An active provider outside the base list, such as tasklet, is not added to it.
    if (!active || !base.contains(*active))
        return base;
    // The active provider leads and the others keep their relative order, without a duplicate. In
    // automatic mode with kimi active the result is kimi, grok, codex, glm, claude, local. In
    // local-first mode with codex active, codex comes even before local.
    QList<P> order { *active };
    for (P provider : base) {
        if (provider != *active)
            order.append(provider);
    }
    return order;
}

} // namespace kestrove::model::ProviderRegistry
