/*
 * Offers QML a menu whose state is read through properties and whose actions are invokable
 * methods. The copy title and help text are derived from one copied flag and share its signal,
 * while the pin title and archive state are cached and renewed by refresh. The renaming and
 * confirmingDelete flags are writable, so a view can dismiss a prompt without committing it. The
 * model is held by reference and must outlive the menu.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine

namespace kestrove::ui::shell {

// The selected conversation's menu in the toolbar: copy (with its passing "copied" mark),
// share, pin, rename, archive and delete, with the rename prompt and the delete
// confirmation it opens. Follows the selected conversation alone. Main thread only.
class ConversationMenu : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(QString conversationMenuHelp READ conversationMenuHelp NOTIFY
            copiedConversationChanged FINAL)
    Q_PROPERTY(
        bool copiedConversation READ copiedConversation NOTIFY copiedConversationChanged FINAL)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY copiedConversationChanged FINAL)
    Q_PROPERTY(QString pinTitle READ pinTitle NOTIFY pinTitleChanged FINAL)
    Q_PROPERTY(bool archiveEnabled READ archiveEnabled NOTIFY archiveEnabledChanged FINAL)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY renamingChanged FINAL)
    Q_PROPERTY(
        QString renameTitle READ renameTitle WRITE setRenameTitle NOTIFY renameTitleChanged FINAL)
    Q_PROPERTY(bool renameEnabled READ renameEnabled NOTIFY renameTitleChanged FINAL)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete WRITE setConfirmingDelete NOTIFY
            confirmingDeleteChanged FINAL)
public:
    // Runs `action` once, `milliseconds` later, on the main thread.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> action)>;

    explicit ConversationMenu(engine::AppModel &model, QObject *parent = nullptr);

    // Replaces the timer that the constructor installs, so the caller decides when delayed actions
    // run. The function must be callable, as copyConversation invokes it without a check.
    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

    QString conversationMenuHelp() const;
    bool copiedConversation() const { return m_copiedConversation; }
    QString copyTitle() const;
    QString pinTitle() const { return m_pinTitle; }
    bool archiveEnabled() const { return m_archiveEnabled; }
    bool renaming() const { return m_renaming; }
    void setRenaming(bool renaming);
    QString renameTitle() const { return m_renameTitle; }
    void setRenameTitle(const QString &title);
    // Depends on the typed title alone, hence its property notifies through renameTitleChanged.
    bool renameEnabled() const;
    bool confirmingDelete() const { return m_confirmingDelete; }
    void setConfirmingDelete(bool confirming);

    // The conversation as Markdown, as copied and shared.
    QString conversationMarkdown() const;

    Q_INVOKABLE void copyConversation();
    Q_INVOKABLE void shareConversation();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void archiveConversation();
    // Opens the confirmation; the deletion itself happens in commitDelete.
    Q_INVOKABLE void beginDelete();
    Q_INVOKABLE void commitDelete();

Q_SIGNALS:
    void copiedConversationChanged();
    void pinTitleChanged();
    void archiveEnabledChanged();
    void renamingChanged();
    void renameTitleChanged();
    void confirmingDeleteChanged();

private:
    void onSelectionChanged();
    void refresh();
    void setCopied(bool copied);
    // Works out the answer from the model on each call, whereas m_archiveEnabled holds the one
    // from the last refresh.
    bool activeRun() const;

    engine::AppModel &m_model;
    Scheduler m_scheduler;
    // Set by a copy; cleared by the scheduled reset or a change of selection.
    bool m_copiedConversation = false;
    bool m_renaming = false;
    bool m_confirmingDelete = false;
    bool m_archiveEnabled = true;
    QString m_pinTitle;
    // Keeps its text after the prompt closes; beginRename overwrites it with the current title.
    QString m_renameTitle;
};

} // namespace kestrove::ui::shell
