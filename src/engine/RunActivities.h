#pragma once

#include "engine/RunActivitiesContext.h"
#include "model/RunRecord.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUuid>

#include <limits>
#include <optional>

namespace kestrove::engine {

// Read-only views over every workspace: the runs that deserve the user's eye (those that
// need attention first), one thread's current run, and the recent tasks of the current
// section through which the previous/next commands step. Computed on demand in one pass;
// nothing is stored. Main thread only.
class RunActivities : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int recentTaskCount READ recentTaskCount NOTIFY activitiesChanged FINAL)
public:
    // A completed run stays listed for this long after its last update.
    static constexpr qint64 kCompletedVisibleSeconds = 300;

    struct RecentTask
    {
        QUuid workspaceID;
        QUuid threadID;
        QDateTime updatedAt;
        bool operator==(const RecentTask &) const = default;
    };

    explicit RunActivities(RunActivitiesContext &model, QObject *parent = nullptr);

    QList<model::RunActivity> activities() const;
    std::optional<model::RunRecord> latestRun(
        const QUuid &threadID, const QUuid &workspaceID) const;
    void selectActivity(const model::RunActivity &activity);

    QList<RecentTask> recentTaskReferences() const;
    int recentTaskCount() const { return recentTaskCount(std::numeric_limits<int>::max()); }
    // min(limit, recentTaskCount()), without walking past the first `limit` tasks.
    int recentTaskCount(int limit) const;
    // -1 for the previous task, +1 for the next; wraps around at both ends.
    Q_INVOKABLE void selectAdjacentRecentTask(int offset);

Q_SIGNALS:
    // The workspaces, the selection or the section changed: both lists may read anew.
    void activitiesChanged();

private:
    // Calls visit(workspace, thread) for each recent task of the current section, unordered,
    // until it returns false.
    template <typename Visit> void forEachRecentTask(Visit visit) const;

    RunActivitiesContext &m_model;
};

} // namespace kestrove::engine
