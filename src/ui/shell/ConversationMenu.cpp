/*
 * Keeps the selected conversation's menu in step with the model and carries out its actions. Model
 * signals lead to refresh, which recomputes the pin title and whether archiving is allowed, while
 * a change of selection also clears the copied mark and closes both prompts. Actions read the
 * selected thread and workspace afresh when they are called. Rename and delete take two steps:
 * begin opens a prompt, commit acts and closes it.
 */
#include "ui/shell/ConversationMenu.h"

#include "engine/AppModel.h"
#include "engine/RunActivities.h"
#include "engine/ThreadManagement.h"
#include "model/ConversationText.h"
#include "model/RunRecord.h"
#include "platform/DesktopHandoff.h"
#include "ui/shell/Published.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace kestrove::ui::shell {

namespace {

constexpr int kCopiedResetMs = 1500;

} // namespace

ConversationMenu::ConversationMenu(engine::AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    // The timer has this object as its context, so Qt drops the action if the menu is destroyed
    // before it fires.
    m_scheduler = [this](int ms, std::function<void()> action) {
        QTimer::singleShot(ms, this, std::move(action));
    };
    using M = engine::AppModel;
    connect(&m_model, &M::selectedThreadIDChanged, this, &ConversationMenu::onSelectionChanged);
    for (auto signal : { &M::selectedWorkspaceIDChanged, &M::workspacesChanged })
        connect(&m_model, signal, this, &ConversationMenu::refresh);
    // The pin and the runs are the selected conversation's; another one's change is not shown.
    connect(&m_model, &M::threadChanged, this, [this](const QUuid &workspaceID, const QUuid &id) {
        if (m_model.selectedKey() == engine::ThreadExecutionKey { workspaceID, id })
            refresh();
    });
    refresh();
}

// Closes both prompts because commitRename and commitDelete act on whatever is selected when they
// run. Left open, a confirmation asked for one conversation would delete the next one.
void ConversationMenu::onSelectionChanged()
{
    setCopied(false);
    setRenaming(false);
    setConfirmingDelete(false);
    refresh();
}

void ConversationMenu::refresh()
{
    const auto thread = m_model.selectedThread();
    publish(this, m_pinTitle,
        thread && thread->isPinned ? QStringLiteral("Unpin conversation")
                                   : QStringLiteral("Pin conversation"),
        &ConversationMenu::pinTitleChanged);
    // With nothing selected activeRun is false, so this stays true; archiveConversation makes the
    // selection check itself.
    publish(this, m_archiveEnabled, !activeRun(), &ConversationMenu::archiveEnabledChanged);
}

QString ConversationMenu::conversationMenuHelp() const
{
    return m_copiedConversation ? QStringLiteral("Conversation copied")
                                : QStringLiteral("Conversation actions");
}

QString ConversationMenu::copyTitle() const
{
    return m_copiedConversation ? QStringLiteral("Copied") : QStringLiteral("Copy conversation");
}

// Looks at the latest run alone, and counts a missing thread, workspace or run as not active.
bool ConversationMenu::activeRun() const
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (!thread || !workspace)
        return false;
    const auto run = m_model.runActivities().latestRun(thread->id, workspace->id);
    return run && model::isActive(run->status);
}

QString ConversationMenu::conversationMarkdown() const
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return {};
    // A missing workspace is passed on as no name, and the conversation is still rendered.
    const auto workspace = m_model.selectedWorkspace();
    return model::ConversationMarkdown::render(thread->title,
        workspace ? std::optional<QString>(workspace->name) : std::nullopt, thread->entries);
}

void ConversationMenu::setCopied(bool copied)
{
    publish(this, m_copiedConversation, copied, &ConversationMenu::copiedConversationChanged);
}

void ConversationMenu::copyConversation()
{
    // Leaves before the clipboard is cleared, so its contents survive when there is nothing to
    // copy.
    if (!m_model.selectedThread())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(conversationMarkdown());
    setCopied(true);
    // Every copy resets the mark on its own schedule, also after a later copy.
    QPointer<ConversationMenu> self(this);
    // With copies at 0 ms and 1000 ms, the reset at 1500 ms clears the mark and the one at 2500 ms
    // finds it cleared. The weak pointer covers a scheduler set from outside, which may run the
    // action after the menu is gone.
    m_scheduler(kCopiedResetMs, [self] {
        if (self)
            self->setCopied(false);
    });
}

void ConversationMenu::shareConversation()
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return;
    if (!platform::DesktopHandoff::shared().share(thread->title, conversationMarkdown()))
        m_model.setErrorMessage(platform::DesktopHandoff::shareRefusedMessage());
}

void ConversationMenu::togglePin()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace)
        m_model.threadManagement().toggleThreadPin(thread->id, workspace->id);
}

void ConversationMenu::setRenaming(bool renaming)
{
    publish(this, m_renaming, renaming, &ConversationMenu::renamingChanged);
}

void ConversationMenu::setRenameTitle(const QString &title)
{
    publish(this, m_renameTitle, title, &ConversationMenu::renameTitleChanged);
}

bool ConversationMenu::renameEnabled() const
{
    return !m_renameTitle.trimmed().isEmpty();
}

void ConversationMenu::setConfirmingDelete(bool confirming)
{
    publish(this, m_confirmingDelete, confirming, &ConversationMenu::confirmingDeleteChanged);
}

void ConversationMenu::beginRename()
{
    const auto thread = m_model.selectedThread();
    if (!thread)
        return;
    // The title is filled in before the prompt opens, so the prompt starts from the current one.
    setRenameTitle(thread->title);
    setRenaming(true);
}

void ConversationMenu::commitRename()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    // A title of three spaces trims to nothing and is not applied, yet the prompt closes all the
    // same. Trimming serves that test alone; the title is handed over as typed.
    if (thread && workspace && renameEnabled())
        m_model.threadManagement().renameThread(thread->id, workspace->id, m_renameTitle);
    setRenaming(false);
}

void ConversationMenu::archiveConversation()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    // Asks for the run again, since m_archiveEnabled is only as fresh as the last refresh.
    if (thread && workspace && !activeRun())
        m_model.threadManagement().setThreadArchived(thread->id, workspace->id, true);
}

void ConversationMenu::beginDelete()
{
    if (!activeRun())
        setConfirmingDelete(true);
}

void ConversationMenu::commitDelete()
{
    const auto thread = m_model.selectedThread();
    const auto workspace = m_model.selectedWorkspace();
    if (thread && workspace)
        m_model.threadManagement().deleteThread(thread->id, workspace->id);
    setConfirmingDelete(false);
}

} // namespace kestrove::ui::shell
