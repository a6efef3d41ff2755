/*
 * Decides which items stand under a chat message, with their icons, labels and enabled state, from
 * the entry and a small context. `items` serves a local conversation and `hostItems` a host task;
 * both ask `retryPrompt` whether there is a prompt to send again and leave out the retry pair when
 * there is none. Nothing is kept between calls, so a list has to be built again when the entry or
 * the context changes.
 */
#include "ui/common/MessageActions.h"

#include "model/ConversationText.h"
#include "model/ProviderRegistry.h"

namespace kestrove::ui::MessageActions {

using model::ChatEntry;
using model::ChatEntryKind;

QString actionName(Action action)
{
    // With no default case, a compiler that checks enum switches can point out a new Action that
    // has no name here. A value outside the enum gives an empty string.
    switch (action) {
    case Action::copy:
        return QStringLiteral("copy");
    case Action::readAloud:
        return QStringLiteral("readAloud");
    case Action::editAndBranch:
        return QStringLiteral("editAndBranch");
    case Action::retry:
        return QStringLiteral("retry");
    case Action::retryWithAnotherProvider:
        return QStringLiteral("retryWithAnotherProvider");
    case Action::branch:
        return QStringLiteral("branch");
    }
    return {};
}

std::optional<QString> retryPrompt(
    const ChatEntry &entry, const QList<ChatEntry> *selectedThreadEntries)
{
    // A prompt answers for itself before the thread is looked at, so it has a retry even when
    // `selectedThreadEntries` is null.
    if (entry.kind == ChatEntryKind::user)
        return entry.text;
    if (entry.kind != ChatEntryKind::assistant || !selectedThreadEntries)
        return std::nullopt;
    const QList<ChatEntry> &entries = *selectedThreadEntries;
    qsizetype index = -1;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == entry.id) {
            index = i;
            break;
        }
    }
    // With entries [user, answer, user, answer, answer] and the last one asked about, `index` is
    // 4; the walk back passes 3 and stops at 2, the second prompt. An id that is not in the list
    // leaves `index` at -1, so the loop would start at -2, never runs, and the result is nothing.
    for (qsizetype i = index - 1; i >= 0; --i) {
        if (entries.at(i).kind == ChatEntryKind::user)
            return entries.at(i).text;
    }
    return std::nullopt;
}

QList<Item> items(const ChatEntry &entry, const Context &context)
{
    QList<Item> result;
    result.append(
        { Action::copy, context.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
            context.copied ? QStringLiteral("Copied") : QStringLiteral("Copy"), true });
    if (entry.kind == ChatEntryKind::assistant) {
        // An empty `speakingEntryID` equals no id, so the stop icon and label show only for the
        // entry it names.
        const bool reading = context.speakingEntryID == entry.id;
        result.append({ Action::readAloud,
            reading ? QStringLiteral("stop.circle") : QStringLiteral("speaker.wave.2"),
            reading ? QStringLiteral("Stop reading") : QStringLiteral("Read aloud"),
            model::SpokenText::isSpeakable(entry.text) });
    }
    if (entry.kind == ChatEntryKind::user)
        result.append({ Action::editAndBranch, QStringLiteral("pencil"),
            QStringLiteral("Edit and branch"), true });
    // This tests whether a prompt exists, not whether it has text: an empty prompt still gives
    // both items.
    if (retryPrompt(entry, context.selectedThreadEntries)) {
        const bool user = entry.kind == ChatEntryKind::user;
        result.append({ Action::retry,
            user ? QStringLiteral("arrow.up.circle") : QStringLiteral("arrow.clockwise"),
            user ? QStringLiteral("Send again") : QStringLiteral("Retry"),
            context.canSubmitPrompt });
        // `canSubmitPrompt` disables the plain retry only; this menu stays enabled, and its own
        // entries carry their own enabled state.
        result.append({ Action::retryWithAnotherProvider, QStringLiteral("arrow.left.arrow.right"),
            QStringLiteral("Retry with another provider"), true });
    }
    if (context.hasSelection) {
        result.append({ Action::branch, QStringLiteral("arrow.triangle.branch"),
            QStringLiteral("Branch conversation"), true });
    }
    return result;
}

QList<Item> hostItems(const ChatEntry &entry, const HostContext &context)
{
    // `canBranch` disables edit, both retries and branch but does not drop them, so the bar keeps
    // its items while the host is busy; copy and read aloud do not depend on it.
    QList<Item> result;
    result.append(
        { Action::copy, context.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
            context.copied ? QStringLiteral("Copied") : QStringLiteral("Copy"), true });
    if (entry.kind == ChatEntryKind::user) {
        result.append({ Action::editAndBranch, QStringLiteral("pencil"),
            QStringLiteral("Edit and branch"), context.canBranch });
    } else if (entry.kind == ChatEntryKind::assistant) {
        const bool reading = context.speakingEntryID == entry.id;
        result.append({ Action::readAloud,
            reading ? QStringLiteral("stop.circle") : QStringLiteral("speaker.wave.2"),
            reading ? QStringLiteral("Stop reading") : QStringLiteral("Read aloud"),
            model::SpokenText::isSpeakable(entry.text) });
    }
    if (retryPrompt(entry, context.entries)) {
        result.append({ Action::retry, QStringLiteral("arrow.clockwise"),
            QStringLiteral("Retry on host"), context.canBranch });
        result.append({ Action::retryWithAnotherProvider, QStringLiteral("arrow.left.arrow.right"),
            QStringLiteral("Retry with another host provider"), context.canBranch });
    }
    result.append({ Action::branch, QStringLiteral("arrow.triangle.branch"),
        QStringLiteral("Branch here"), context.canBranch });
    return result;
}

QList<ProviderMenuEntry> providerMenu(const std::function<bool(model::AgentProvider)> &usable)
{
    QList<ProviderMenuEntry> menu;
    for (const model::AgentProvider provider : model::allCases<model::AgentProvider>()) {
        // An unusable provider stays in the menu, disabled. An empty `usable` disables them all,
        // because calling an empty std::function would throw.
        menu.append({ provider, model::ProviderRegistry::descriptor(provider).shortLabel,
            usable && usable(provider) });
    }
    return menu;
}

} // namespace kestrove::ui::MessageActions
