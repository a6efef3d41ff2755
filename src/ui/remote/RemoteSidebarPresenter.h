#pragma once

#include "ui/common/ActivityListModel.h"
#include "ui/common/SearchFolding.h"
#include "ui/common/SidebarPresenterBase.h"
#include "ui/remote/RemoteProjectListModel.h"
#include "ui/remote/RemoteSearchHitListModel.h"
#include "ui/remote/RemoteSidebarListModel.h"
#include "ui/remote/RemoteTaskListModel.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kestrove::remote {
class MacRemoteModel;
struct RemoteSnapshot;
struct RemoteWorkspace;
struct RemoteThread;
struct RemoteRunActivity;
} // namespace kestrove::remote

namespace kestrove::ui::remote {

// The paired host's sidebar: the link in the header and footer, New task, the search with
// its hits, the activity inbox, the project sections and their task rows, and every
// command they send. Everything shown follows the remote model's snapshot and link; every
// action is one of its operations or an envelope handed to it. Main thread only.
class RemoteSidebarPresenter : public kestrove::ui::sidebar::SidebarPresenterBase
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("remote/MacRemoteModel.h")
    Q_PROPERTY(kestrove::remote::MacRemoteModel *remote READ remote WRITE setRemote NOTIFY
            remoteChanged FINAL)
    Q_PROPERTY(QString hostTitle READ hostTitle NOTIFY linkChanged FINAL)
    Q_PROPERTY(QString connectionLabel READ connectionLabel NOTIFY linkChanged FINAL)
    Q_PROPERTY(QString dotColor READ dotColor NOTIFY linkChanged FINAL)
    Q_PROPERTY(QString routeBadge READ routeBadge NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool connected READ connected NOTIFY linkChanged FINAL)
    Q_PROPERTY(QString footerSymbol READ footerSymbol NOTIFY linkChanged FINAL)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged FINAL)
    Q_PROPERTY(bool newTaskEnabled READ newTaskEnabled NOTIFY controlsChanged FINAL)
    Q_PROPERTY(QString newTaskTarget READ newTaskTarget NOTIFY controlsChanged FINAL)
    Q_PROPERTY(
        QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged FINAL)
    Q_PROPERTY(QString content READ content NOTIFY contentChanged FINAL)
    Q_PROPERTY(QString query READ query NOTIFY contentChanged FINAL)
    Q_PROPERTY(
        kestrove::ui::remote::RemoteProjectListModel *projects READ projectList CONSTANT FINAL)
    // What the list shows, one row per project header, task and archived toggle, after the
    // results and the inbox.
    Q_PROPERTY(kestrove::ui::remote::RemoteSidebarListModel *rows READ rowList CONSTANT FINAL)
    Q_PROPERTY(kestrove::ui::remote::RemoteSearchHitListModel *hits READ hits CONSTANT FINAL)
public:
    explicit RemoteSidebarPresenter(QObject *parent = nullptr);
    ~RemoteSidebarPresenter() override;

    void setRemote(kestrove::remote::MacRemoteModel *remote);
    kestrove::remote::MacRemoteModel *remote() const;

    QString hostTitle() const;
    QString connectionLabel() const;
    // A theme colour name: "acid", "warning", "red" or "dim".
    QString dotColor() const;
    // "LAN" or "RELAY" while connected, else empty.
    QString routeBadge() const;
    bool connected() const;
    // "lock.fill" while connected, else "link".
    QString footerSymbol() const;
    bool hasSnapshot() const;
    bool newTaskEnabled() const;
    QString newTaskTarget() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    // "lists" (no query), "results" or "noHits".
    QString content() const;
    QString query() const { return m_searchText.trimmed(); }
    // The inbox rows as they stand now (the list the view shows follows them).
    QList<sidebar::ActivityRow> activities() const;
    sidebar::ActivityListModel *activityList() { return &m_activities; }
    RemoteProjectListModel *projectList() { return &m_projects; }
    RemoteSearchHitListModel *hitList() { return &m_hits; }
    RemoteSidebarListModel *rowList() { return &m_rows; }
    RemoteSearchHitListModel *hits() { return &m_hits; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void newTask();
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    Q_INVOKABLE void openHit(const QString &hitID);
    Q_INVOKABLE void selectActivity(const QString &activityID);
    // Relative times and elapsed times moved on.
    Q_INVOKABLE void refreshTimes();
    Q_INVOKABLE void refreshActivities();

    // The active or archived task rows of one project, kept for as long as the presenter.
    Q_INVOKABLE QObject *taskList(const QString &workspaceID, bool archived);
    RemoteTaskListModel *tasks(const QString &workspaceID, bool archived);

    // The task row's menu: titles, what is shown and enabled, the move destinations.
    Q_INVOKABLE QVariantMap threadMenu(const QString &threadID, const QString &workspaceID) const;
    Q_INVOKABLE void selectThread(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE void togglePin(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE bool canRename(const QString &title) const { return !title.trimmed().isEmpty(); }
    Q_INVOKABLE void renameThread(
        const QString &threadID, const QString &workspaceID, const QString &title);
    Q_INVOKABLE void moveThread(
        const QString &threadID, const QString &workspaceID, const QString &destinationID);
    Q_INVOKABLE void setArchived(
        const QString &threadID, const QString &workspaceID, bool archived);
    Q_INVOKABLE void deleteThread(const QString &threadID, const QString &workspaceID);

    // The project section's menu and actions.
    Q_INVOKABLE QVariantMap projectMenu(const QString &workspaceID) const;
    Q_INVOKABLE void setProjectPinned(const QString &workspaceID, bool pinned);
    Q_INVOKABLE QString projectInstructions(const QString &workspaceID) const;
    Q_INVOKABLE void saveProjectInstructions(const QString &text, const QString &workspaceID);
    Q_INVOKABLE void archiveProjectConversations(const QString &workspaceID);
    Q_INVOKABLE void newTaskIn(const QString &workspaceID);

Q_SIGNALS:
    void remoteChanged();
    void linkChanged();
    void snapshotChanged();
    void controlsChanged();
    void searchTextChanged();
    void contentChanged();
    // A task newly selected is listed at `row`: the list brings it into view, whether or
    // not the row is built.
    void selectedRowListed(int row);

private:
    const kestrove::remote::RemoteSnapshot *snapshot() const;
    const kestrove::remote::RemoteWorkspace *workspace(const QString &workspaceID) const;
    const kestrove::remote::RemoteThread *thread(
        const QString &threadID, const QString &workspaceID) const;
    const kestrove::remote::RemoteRunActivity *activity(
        const QString &threadID, const QString &workspaceID) const;
    bool busy(const QString &threadID, const QString &workspaceID) const;
    // Where the snapshot's projects and runs lie, by id, made anew with each snapshot: a
    // row is found without a walk over the host's lists.
    void indexSnapshot();
    void snapshotArrived();
    // A task newly selected (here, on the host, from a search hit or the palette) opens its
    // project once, so the selection is in view; the user may close it again.
    void revealSelectedTask();
    void updateProjects();
    void updateTasks(RemoteTaskListModel &list);
    QList<RemoteTaskRow> taskRows(const QString &workspaceID, bool archived) const;
    RemoteTaskRow taskRow(const kestrove::remote::RemoteWorkspace &w,
        const kestrove::remote::RemoteThread &t, const QString &selected) const;
    // The id of the selected task when it is one of `w`'s, else a null text.
    QString selectedTaskIn(const kestrove::remote::RemoteWorkspace &w) const;
    // The rows of a project's active or archived tasks, listed once per snapshot; what they
    // point into goes to `sources`.
    void appendTaskRows(QList<RemoteSidebarRow> &rows, QList<std::shared_ptr<const void>> &sources,
        const QString &workspaceID, bool archived);
    void updateRows();
    // The selected task's project and task ids, or empty texts when no task is selected.
    std::pair<QString, QString> selectedTask() const;
    // `force`: also when neither the query nor what the search reads has changed.
    void updateHits(bool force = false);

    QPointer<kestrove::remote::MacRemoteModel> m_remote;
    QHash<QString, qsizetype> m_projectAt;
    QHash<std::pair<QString, QString>, qsizetype> m_runAt; // by project and task id
    QList<QMetaObject::Connection> m_connections;
    QString m_searchText;
    QString m_revealedTask;
    QString m_content = QStringLiteral("lists");
    RemoteProjectListModel m_projects;
    RemoteSearchHitListModel m_hits;
    RemoteSidebarListModel m_rows;
    quint64 m_rowUpdates = 0;
    std::pair<QString, QString> m_rowsSelection; // the selected task when rows were last listed
    // The task rows of each list shown, by list key, as last listed: from which snapshot.
    struct BuiltTasks
    {
        std::shared_ptr<const RemoteTaskRows> rows;
        quint64 snapshot = 0;
    };
    QHash<QString, BuiltTasks> m_builtRows;
    quint64 m_snapshots = 0; // snapshots arrived
    // A snapshot is in the remote model, the selection reconciled with it not yet.
    bool m_snapshotPending = false;
    bool m_selectionPending = false; // and the selection moved meanwhile
    QHash<QString, QCollatorSortKey> m_projectNameKeys; // by the names last listed
    QSet<QString> m_builtNow;
    // The project and task ids of the selected task's row when it was last listed.
    std::pair<QString, QString> m_listedSelection;
    sidebar::ActivityListModel m_activities;
    QHash<QString, RemoteTaskListModel *> m_tasks; // "<project id>/active" or "/archived"
    palette::SearchFolding m_folding;
    // What the last search read: the query and a digest of the snapshot's names, titles and
    // conversations (as the folds tell a changed conversation).
    QString m_searchedQuery;
    size_t m_searchedDigest = 0;
};

} // namespace kestrove::ui::remote
