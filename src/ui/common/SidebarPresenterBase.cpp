/*
 * Reads the maps that derived presenters return into typed menu states, and gives the optional
 * actions their defaults.
 */
#include "ui/common/SidebarPresenterBase.h"

namespace kestrove::ui::sidebar {

ThreadMenuState SidebarPresenterBase::threadMenuState(
    const QString &threadID, const QString &workspaceID) const
{
    return ThreadMenuState::fromMenu(threadMenu(threadID, workspaceID));
}

bool SidebarPresenterBase::canRename(const QString &) const
{
    return true;
}

// A menu map without showsFork still reads as true, so a presenter that cannot fork must send
// false.
void SidebarPresenterBase::forkThread(const QString &, const QString &) { }

ProjectMenuState SidebarPresenterBase::projectMenuState(const QString &workspaceID) const
{
    return ProjectMenuState::fromMenu(projectMenu(workspaceID));
}

void SidebarPresenterBase::removeProject(const QString &) { }

} // namespace kestrove::ui::sidebar
