#pragma once

#include "model/AgentProvider.h"
#include "model/ChatEntry.h"

#include <functional>

namespace kestrove::ui::MessageActions {

// The prompt a retry of `entry` sends: a prompt's own text; for an answer, the text of
// the nearest user entry before it in the selected conversation (`selectedThreadEntries`,
// null when none is selected); nothing otherwise.
std::optional<QString> retryPrompt(
    const model::ChatEntry &entry, const QList<model::ChatEntry> *selectedThreadEntries);

enum class Action { copy, readAloud, editAndBranch, retry, retryWithAnotherProvider, branch };
// The name the views know an action by ("copy", "readAloud", …).
QString actionName(Action action);

// One item of a message's action bar. The provider menu is an item too: its icon is its
// face, and its own entries come from `providerMenu`.
struct Item
{
    Action action = Action::copy;
    QString icon;
    QString label;
    bool enabled = true;

    bool operator==(const Item &) const = default;
};

// What the bar depends on besides the entry.
struct Context
{
    bool copied = false;
    std::optional<QString> speakingEntryID;
    bool canSubmitPrompt = false;
    // Both a conversation and its workspace are selected.
    bool hasSelection = false;
    // The selected conversation's entries; null when none is selected.
    const QList<model::ChatEntry> *selectedThreadEntries = nullptr;
};

// The bar's items in order, without the flexible spaces of its alignment.
QList<Item> items(const model::ChatEntry &entry, const Context &context);

// What the bar under a host task's entry depends on besides the entry.
struct HostContext
{
    bool copied = false;
    std::optional<QString> speakingEntryID;
    // Connected to the host and the host is idle.
    bool canBranch = false;
    // The shown host task's entries.
    const QList<model::ChatEntry> *entries = nullptr;
};

// The bar under an entry of a host task: copy; edit (prompts) or read aloud (answers);
// retry on the host and the retry-with menu while there is a prompt to retry; branch.
QList<Item> hostItems(const model::ChatEntry &entry, const HostContext &context);

struct ProviderMenuEntry
{
    model::AgentProvider provider = model::AgentProvider::grok;
    QString title;
    bool enabled = false;

    bool operator==(const ProviderMenuEntry &) const = default;
};
// All seven providers in their order, titled by their short labels; `usable` says
// whether a provider is allowed and its runtime is available.
QList<ProviderMenuEntry> providerMenu(const std::function<bool(model::AgentProvider)> &usable);

} // namespace kestrove::ui::MessageActions
