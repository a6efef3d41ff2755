/*
 * Applies edits to project profiles and keeps the stored file and the published copy in step.
 * Edits to decisions and hooks go through one helper that changes the published profile of the
 * selected workspace and then saves it. Instructions can also go to a project that is not
 * selected, whose profile is then read from its file, changed and written back. The text forms at
 * the end parse their arguments and pass them on to the typed forms.
 */
#include "engine/ProjectContextOperations.h"

#include "model/OrchestrationStore.h"
#include "model/ProjectHook.h"
#include "model/RawValue.h"
#include "model/Uuid.h"

namespace kestrove::engine {

ProjectContextOperations::ProjectContextOperations(
    ProjectContextOperationsContext &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

namespace {

// Returns a copy, so the caller holds nothing that points into the model's list.
std::optional<model::Workspace> findWorkspace(
    const ProjectContextOperationsContext &model, const QUuid &id)
{
    for (const auto &workspace : model.workspaces()) {
        if (workspace.id == id)
            return workspace;
    }
    return std::nullopt;
}

// Changes the published profile of the selected workspace and writes it to its file.
void changeSelected(ProjectContextOperationsContext &model,
    const std::function<void(model::ProjectContextProfile &)> &change)
{
    const auto selected = model.selectedWorkspace();
    if (!selected)
        return;
    model.updateProjectContext(change);
    // The save reads the profile back from the model, so the update has to come first or the old
    // content would be written.
    model::OrchestrationStore::saveProjectContext(model.projectContext(), selected->id);
}

} // namespace

void ProjectContextOperations::setProjectInstructions(
    const QString &text, const std::optional<QUuid> &workspaceID)
{
    const std::optional<QUuid> target = workspaceID ? workspaceID : m_model.selectedWorkspaceID();
    if (!target)
        return;
    const auto workspace = findWorkspace(m_model, *target);
    if (!workspace || m_model.isGeneralWorkspace(*workspace))
        return;
    const QDateTime now = m_model.now();
    // The selected project is edited on a copy, which is saved before it is published.
    if (target == m_model.selectedWorkspaceID()) {
        model::ProjectContextProfile profile = m_model.projectContext();
        profile.setInstructions(text, now);
        model::OrchestrationStore::saveProjectContext(profile, *target);
        // One assignment, so observers never see half a change.
        m_model.updateProjectContext(
            [&](model::ProjectContextProfile &published) { published = std::move(profile); });
    } else {
        // The model publishes only the selected project's profile, so this one is loaded from its
        // file and no published state changes.
        model::ProjectContextProfile profile
            = model::OrchestrationStore::loadStoredProjectContext(*target);
        profile.setInstructions(text, now);
        model::OrchestrationStore::saveProjectContext(profile, *target);
    }
    m_model.broadcastRemoteSnapshot();
}

QString ProjectContextOperations::projectInstructions(const QUuid &workspaceID) const
{
    const auto workspace = findWorkspace(m_model, workspaceID);
    if (!workspace || m_model.isGeneralWorkspace(*workspace))
        return {};
    // The selected project is answered from memory, any other from its file.
    if (workspaceID == m_model.selectedWorkspaceID())
        return m_model.projectContext().instructions;
    return model::OrchestrationStore::loadStoredProjectContext(workspaceID).instructions;
}

void ProjectContextOperations::addProjectDecision(const QString &title, const QString &detail)
{
    if (!m_model.selectedWorkspace() || title.trimmed().isEmpty() || detail.trimmed().isEmpty())
        return;
    const QDateTime now = m_model.now();
    changeSelected(m_model,
        [&](model::ProjectContextProfile &profile) { profile.appendDecision(title, detail, now); });
}

void ProjectContextOperations::addProjectHook(
    model::ProjectHookEvent event, const QString &relativeExecutablePath)
{
    if (!m_model.selectedWorkspace())
        return;
    const QString path = relativeExecutablePath.trimmed();
    // The check and the stored hook use the same trimmed path, so spaces around it affect neither.
    // A refused path leaves the profile and its file untouched.
    if (!model::ProjectHook::isPathInsideProject(path)) {
        m_model.setErrorMessage(model::ProjectHook::refusalMessage());
        return;
    }
    const QDateTime now = m_model.now();
    changeSelected(
        m_model, [&](model::ProjectContextProfile &profile) { profile.addHook(event, path, now); });
}

void ProjectContextOperations::removeProjectHook(const QUuid &hookID)
{
    const QDateTime now = m_model.now();
    changeSelected(m_model, [&](model::ProjectContextProfile &profile) {
        profile.removeHook(hookID, now);
        // The change is recorded as made even when no hook had the id.
        profile.updatedAt = now;
    });
}

void ProjectContextOperations::setProjectInstructions(
    const QString &text, const QString &workspaceID)
{
    // The empty text has to be tested before parsing: it is not a UUID, so parsing it would drop
    // the change instead of choosing the selected workspace.
    if (workspaceID.isEmpty()) {
        setProjectInstructions(text, std::nullopt);
        return;
    }
    if (const auto id = model::parseUuid(workspaceID))
        setProjectInstructions(text, *id);
}

QString ProjectContextOperations::projectInstructions(const QString &workspaceID) const
{
    const auto id = model::parseUuid(workspaceID);
    return id ? projectInstructions(*id) : QString();
}

void ProjectContextOperations::addProjectHook(
    const QString &event, const QString &relativeExecutablePath)
{
    // An event name that does not parse adds no hook and sets no error message.
    if (const auto parsed = model::fromRawValue<model::ProjectHookEvent>(event))
        addProjectHook(*parsed, relativeExecutablePath);
}

void ProjectContextOperations::removeProjectHook(const QString &hookID)
{
    if (const auto id = model::parseUuid(hookID))
        removeProjectHook(*id);
}

} // namespace kestrove::engine
