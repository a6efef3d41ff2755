#pragma once

#include "ui/common/ActivityListModel.h"
#include "ui/common/SidebarPresenterBase.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::sidebar {

// What the sidebar shows beyond its conversation lists, and every action it takes: the
// primary actions, the section switch, the activity inbox, the archived block, the Imagine
// card and status, the conversation and project menus. Main thread only.
class SidebarPresenter : public kestrove::ui::sidebar::SidebarPresenterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(
        kestrove::engine::AppModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            modelChanged FINAL)
    Q_PROPERTY(QString section READ section NOTIFY changed FINAL)
    Q_PROPERTY(bool newChatEnabled READ newChatEnabled NOTIFY changed FINAL)
    Q_PROPERTY(QString newChatShortcut READ newChatShortcut CONSTANT FINAL)
    Q_PROPERTY(QString searchShortcut READ searchShortcut CONSTANT FINAL)
    Q_PROPERTY(
        bool showArchived READ showArchived WRITE setShowArchived NOTIFY showArchivedChanged FINAL)
    Q_PROPERTY(QString imagineCountLine READ imagineCountLine NOTIFY changed FINAL)
    Q_PROPERTY(QString imagineStatusLabel READ imagineStatusLabel NOTIFY changed FINAL)
    Q_PROPERTY(QString imagineStatusColor READ imagineStatusColor NOTIFY changed FINAL)
    Q_PROPERTY(QString remoteConnectionLine READ remoteConnectionLine NOTIFY changed FINAL)
    Q_PROPERTY(bool remoteConnected READ remoteConnected NOTIFY changed FINAL)
public:
    explicit SidebarPresenter(QObject *parent = nullptr);

    void setModels(engine::AppModel *model, kestrove::remote::MacRemoteModel *remote);
    engine::AppModel *model() const;
    void setModel(engine::AppModel *model);
    kestrove::remote::MacRemoteModel *remote() const;
    void setRemote(kestrove::remote::MacRemoteModel *remote);

    QString section() const;
    bool newChatEnabled() const;
    static QString newChatShortcut();
    static QString searchShortcut();
    bool showArchived() const { return m_showArchived; }
    void setShowArchived(bool show);
    // The inbox rows as they stand now (the list the view shows follows them).
    QList<ActivityRow> activities() const;
    ActivityListModel *activityList() override { return &m_activities; }
    QString imagineCountLine() const;
    QString imagineStatusLabel() const;
    // A theme role name ("dim", "warning", "acid") or "red".
    QString imagineStatusColor() const;
    QString remoteConnectionLine() const;
    bool remoteConnected() const;

    // "Chat" in the Chat section, "Task" elsewhere.
    QString itemName() const;

    // Elapsed times and quiet warnings of the activity rows move on without a model change.
    Q_INVOKABLE void refreshActivities();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void selectSection(const QString &section);
    void selectActivity(const QString &runID) override;

    // The conversation menu: titles, enabled flags and the move destinations.
    QVariantMap threadMenu(const QString &threadID, const QString &workspaceID) const override;
    void selectThread(const QString &threadID, const QString &workspaceID) override;
    void togglePin(const QString &threadID, const QString &workspaceID) override;
    void renameThread(
        const QString &threadID, const QString &workspaceID, const QString &title) override;
    void forkThread(const QString &threadID, const QString &workspaceID) override;
    void moveThread(
        const QString &threadID, const QString &workspaceID, const QString &destinationID) override;
    void setArchived(const QString &threadID, const QString &workspaceID, bool archived) override;
    void deleteThread(const QString &threadID, const QString &workspaceID) override;

    // The project menu of one section header.
    QVariantMap projectMenu(const QString &workspaceID) const override;
    void setProjectPinned(const QString &workspaceID, bool pinned) override;
    QString projectInstructions(const QString &workspaceID) const override;
    void saveProjectInstructions(const QString &text, const QString &workspaceID) override;
    void archiveProjectConversations(const QString &workspaceID) override;
    void removeProject(const QString &workspaceID) override;
    void newTaskIn(const QString &workspaceID) override;

Q_SIGNALS:
    void modelChanged();
    void changed();
    void showArchivedChanged();

private:
    // A change of what the sidebar shows: the activity rows follow it, then the rest.
    void refreshAndNotify();
    bool threadBusy(const QUuid &threadID, const QUuid &workspaceID) const;

    QPointer<engine::AppModel> m_model;
    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QList<QMetaObject::Connection> m_connections;
    bool m_showArchived = false;
    ActivityListModel m_activities;
};

} // namespace kestrove::ui::sidebar
