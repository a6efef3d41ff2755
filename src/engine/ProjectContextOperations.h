#pragma once

#include "engine/ProjectContextOperationsContext.h"
#include "model/ProjectHookEvent.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace kestrove::engine {

// The user's changes to a project's context profile: its instructions (any project but
// the General workspace), and the decisions and hooks of the selected project. Every
// change is dated now and written to the project's context file before the call returns;
// the published context follows when the project is the selected one. Main thread only.
class ProjectContextOperations : public QObject
{
    Q_OBJECT
public:
    explicit ProjectContextOperations(
        ProjectContextOperationsContext &model, QObject *parent = nullptr);

    // No id: the selected workspace. The text is stored trimmed; only spaces clear it.
    void setProjectInstructions(const QString &text, const std::optional<QUuid> &workspaceID);
    // "" for an unknown workspace and for the General workspace.
    QString projectInstructions(const QUuid &workspaceID) const;
    // Both are refused without a message when empty once trimmed.
    Q_INVOKABLE void addProjectDecision(const QString &title, const QString &detail);
    // A path that is not a relative path inside the project sets the model's error message.
    void addProjectHook(model::ProjectHookEvent event, const QString &relativeExecutablePath);
    // Dates and saves the profile even when no hook has the id.
    void removeProjectHook(const QUuid &hookID);

    // The forms the views call; an id that is empty means the selected workspace, one that
    // is not a UUID names no workspace.
    Q_INVOKABLE void setProjectInstructions(const QString &text, const QString &workspaceID);
    Q_INVOKABLE QString projectInstructions(const QString &workspaceID) const;
    // `event` is the raw value: "beforeTask", "afterTask" or "taskFailed".
    Q_INVOKABLE void addProjectHook(const QString &event, const QString &relativeExecutablePath);
    Q_INVOKABLE void removeProjectHook(const QString &hookID);

private:
    ProjectContextOperationsContext &m_model;
};

} // namespace kestrove::engine
