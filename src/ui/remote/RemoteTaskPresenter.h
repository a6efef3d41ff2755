/*
 * Declares the object QML binds the remote detail pane to, and the row type of its provider list.
 * Properties are grouped by signal: getters read stored values that a private update refreshes,
 * and one signal covers a whole group, such as the header. The copy mark, the rename text and the
 * two dialog flags are the pane's own state and do not come from the host. Rename and delete take
 * two calls, a begin method that opens the dialog and a second one that acts.
 */
#pragma once

#include "remote/MacRemoteModel.h"
#include "ui/remote/RemotePermissionButton.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::remote {

// A provider the selected task can be handed to: its raw name and short title.
struct HandoffProviderRow
{
    Q_GADGET
    QML_VALUE_TYPE(handoffProviderRow)
    Q_PROPERTY(QString provider MEMBER provider FINAL)
    Q_PROPERTY(QString title MEMBER title FINAL)
public:
    // The raw value that handoff parses back into a provider, so it must be passed on unchanged.
    QString provider;
    QString title;

    bool operator==(const HandoffProviderRow &) const = default;
};

// What the Remote section's detail pane shows of the paired host: which screen fills it,
// the empty-host texts, the error banner, the selected task's header with its actions
// menu, and the host's pending permission request. Reads the host only through the
// remote model and acts only through it. Main thread only.
class RemoteTaskPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    // "pairing" without a snapshot, "emptyHost" without a selected project, else "task".
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged FINAL)
    Q_PROPERTY(QString emptyHostDetail READ emptyHostDetail NOTIFY screenChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)

    // Header.
    Q_PROPERTY(QString title READ title NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString routingReason READ routingReason NOTIFY headerChanged FINAL)
    Q_PROPERTY(int checkpointCount READ checkpointCount NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool hasTask READ hasTask NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool hasTaskAndProject READ hasTaskAndProject NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool menuEnabled READ menuEnabled NOTIFY headerChanged FINAL)
    Q_PROPERTY(QString pinTitle READ pinTitle NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool archiveEnabled READ hostIdle NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool deleteEnabled READ hostIdle NOTIFY headerChanged FINAL)
    Q_PROPERTY(bool moveEnabled READ moveEnabled NOTIFY headerChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::remote::HandoffProviderRow> handoffProviders READ
            handoffProviders CONSTANT FINAL)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString menuFace READ menuFace NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString menuHelp READ menuHelp NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString copyIcon READ copyIcon NOTIFY copiedChanged FINAL)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY dialogsChanged FINAL)
    Q_PROPERTY(
        QString renameTitle READ renameTitle WRITE setRenameTitle NOTIFY renameTitleChanged FINAL)
    Q_PROPERTY(bool canRename READ canRename NOTIFY renameTitleChanged FINAL)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete WRITE setConfirmingDelete NOTIFY
            dialogsChanged FINAL)

    // Permission request.
    Q_PROPERTY(bool hasPermission READ hasPermission NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString permissionTitle READ permissionTitle NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QString permissionDetail READ permissionDetail NOTIFY permissionChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::remote::RemotePermissionButton> permissionButtons READ
            permissionButtons NOTIFY permissionChanged FINAL)

public:
    // How long the copy mark stays after a copy, in milliseconds, unless another task is selected
    // or an earlier copy's reset comes first.
    static constexpr int kCopiedResetMs = 1500;

    explicit RemoteTaskPresenter(QObject *parent = nullptr);

    // Null is allowed and brings back the "pairing" screen; the model already set is ignored. The
    // presenter does not take ownership.
    void setRemote(kestrove::remote::MacRemoteModel *remote);
    kestrove::remote::MacRemoteModel *remote() const { return m_remote; }

    QString screen() const { return m_screen; }
    QString emptyHostDetail() const { return m_emptyHostDetail; }
    // Read from the model on each call, unlike the stored values around it; empty without a model.
    QString errorMessage() const;

    QString title() const { return m_header.title; }
    QString subtitle() const { return m_header.subtitle; }
    QString routingReason() const { return m_header.routingReason; }
    // Zero without a task, and never negative.
    int checkpointCount() const { return m_header.checkpointCount; }
    bool hasTask() const { return m_header.hasTask; }
    bool hasTaskAndProject() const { return m_header.hasTaskAndProject; }
    bool menuEnabled() const { return m_header.menuEnabled; }
    // Names what a click will do, so it is the opposite of the present state.
    QString pinTitle() const
    {
        return m_header.pinned ? QStringLiteral("Unpin task") : QStringLiteral("Pin task");
    }
    // Backs both archiveEnabled and deleteEnabled. It is also true without a model, where
    // menuEnabled is the flag that turns false.
    bool hostIdle() const { return !m_header.working; }
    // An isolated task has nowhere further to move, and a working host blocks the move as well.
    bool moveEnabled() const { return !m_header.working && !m_header.isolated; }
    // Depends on the provider registry and not on the host, which lets the property be CONSTANT.
    // The list is built again on each call.
    static QList<HandoffProviderRow> handoffProviders();
    bool copied() const { return m_copied; }
    // This and the three texts below follow the copy mark alone, hence their common copiedChanged
    // signal.
    QString menuFace() const
    {
        return m_copied ? QStringLiteral("checkmark") : QStringLiteral("ellipsis");
    }
    QString menuHelp() const
    {
        return m_copied ? QStringLiteral("Conversation copied")
                        : QStringLiteral("Host task actions");
    }
    QString copyTitle() const
    {
        return m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy conversation");
    }
    QString copyIcon() const
    {
        return m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    }
    bool renaming() const { return m_renaming; }
    void setRenaming(bool renaming);
    QString renameTitle() const { return m_renameTitle; }
    void setRenameTitle(const QString &title);
    // Depends only on the typed title: three blanks give false, " a " gives true.
    bool canRename() const { return !m_renameTitle.trimmed().isEmpty(); }
    bool confirmingDelete() const { return m_confirmingDelete; }
    // Only shows or hides the question; the deletion itself is sent by deleteTask.
    void setConfirmingDelete(bool confirming);

    bool hasPermission() const { return m_permission.present; }
    // Empty when no request is pending, like the detail and the buttons.
    QString permissionTitle() const { return m_permission.title; }
    QString permissionDetail() const { return m_permission.detail; }
    QList<RemotePermissionButton> permissionButtons() const { return m_permission.buttons; }

    // The selected task as Markdown (empty without one).
    QString conversationMarkdown() const;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void dismissError();

    Q_INVOKABLE void copyConversation();
    // Unlike copying, this leaves the copy mark alone; a refused share sets the model's error
    // message.
    Q_INVOKABLE void shareConversation();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void beginRename();
    // Uses renameTitle, so that must be set first, by beginRename or by the field.
    Q_INVOKABLE void rename();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void beginDelete();
    // Does not look at confirmingDelete, so the view must call it only once the user has
    // confirmed.
    Q_INVOKABLE void deleteTask();
    Q_INVOKABLE void createCheckpoint();
    Q_INVOKABLE void moveToIsolatedWorktree();
    // `scope` is "next_message" or "continue_task".
    Q_INVOKABLE void handoff(const QString &provider, const QString &scope);

    // Expects the id of one of permissionButtons; ignored when no request is pending.
    Q_INVOKABLE void respondToPermission(const QString &optionID);

Q_SIGNALS:
    void remoteChanged();
    // Also covers emptyHostDetail, which can change while the screen stays the same.
    void screenChanged();
    void errorMessageChanged();
    void headerChanged();
    void copiedChanged();
    // Shared by renaming and confirmingDelete, so a listener has to read both to learn which one
    // moved.
    void dialogsChanged();
    void renameTitleChanged();
    void permissionChanged();

private:
    // Compared as a whole to decide on headerChanged. A new field joins the comparison by itself
    // through the defaulted operator, but update has to fill it, since it starts from a fresh
    // Header each time.
    struct Header
    {
        QString title;
        QString subtitle;
        QString routingReason;
        int checkpointCount = 0;
        bool hasTask = false;
        bool hasTaskAndProject = false;
        bool menuEnabled = false;
        bool pinned = false;
        // This and isolated have no property of their own; they feed hostIdle and moveEnabled.
        bool working = false;
        bool isolated = false;
        bool operator==(const Header &) const = default;
    };
    struct Permission
    {
        bool present = false;
        // Sent back with the answer so the host can match it to its request; meaningful only while
        // present is true.
        qint64 requestID = 0;
        QString title;
        QString detail;
        QList<RemotePermissionButton> buttons;
        bool operator==(const Permission &) const = default;
    };

    // Safe to call at any moment: it recomputes everything from the model and stays silent when
    // nothing differs.
    void update();
    void selectedThreadChanged();

    // Not owned, and turns null when the model is destroyed, which is why the methods test it
    // before use.
    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    // Empty only until the constructor's update, whose result is never empty and so always
    // replaces it.
    QString m_screen;
    QString m_emptyHostDetail;
    Header m_header;
    Permission m_permission;
    bool m_copied = false;
    bool m_renaming = false;
    // Kept when the dialog closes; beginRename overwrites it with the selected task's title.
    QString m_renameTitle;
    bool m_confirmingDelete = false;
};

} // namespace kestrove::ui::remote
