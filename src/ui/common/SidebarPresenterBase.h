#pragma once

#include "ui/common/ActivityListModel.h"
#include "ui/common/SidebarMenus.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::sidebar {

// What the sidebar's shared blocks (the activity inbox, a project's section, a conversation
// row and its menu) ask of the sidebar they stand in: the inbox's rows, the conversation and
// project menus and the actions they take. The local sidebar's presenter and a paired host's
// derive from it, and the blocks declare this type, so that both keep the one contract.
// Main thread only.
class SidebarPresenterBase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The local and the remote sidebar presenters derive from it.")
    Q_PROPERTY(
        kestrove::ui::sidebar::ActivityListModel *activities READ activityList CONSTANT FINAL)
public:
    using QObject::QObject;

    virtual ActivityListModel *activityList() = 0;
    Q_INVOKABLE virtual void selectActivity(const QString &activityID) = 0;

    // The conversation menu as a description (the presenters' own words) and as the row's
    // menu reads it.
    Q_INVOKABLE virtual QVariantMap threadMenu(
        const QString &threadID, const QString &workspaceID) const = 0;
    Q_INVOKABLE kestrove::ui::sidebar::ThreadMenuState threadMenuState(
        const QString &threadID, const QString &workspaceID) const;
    Q_INVOKABLE virtual void selectThread(const QString &threadID, const QString &workspaceID) = 0;
    Q_INVOKABLE virtual void togglePin(const QString &threadID, const QString &workspaceID) = 0;
    // Whether the rename question may be answered with `title` (any title, unless the
    // sidebar says otherwise).
    Q_INVOKABLE virtual bool canRename(const QString &title) const;
    Q_INVOKABLE virtual void renameThread(
        const QString &threadID, const QString &workspaceID, const QString &title)
        = 0;
    // Only a sidebar whose menu shows "Fork" forks.
    Q_INVOKABLE virtual void forkThread(const QString &threadID, const QString &workspaceID);
    Q_INVOKABLE virtual void moveThread(
        const QString &threadID, const QString &workspaceID, const QString &destinationID)
        = 0;
    Q_INVOKABLE virtual void setArchived(
        const QString &threadID, const QString &workspaceID, bool archived)
        = 0;
    Q_INVOKABLE virtual void deleteThread(const QString &threadID, const QString &workspaceID) = 0;

    // The project menu of one section header, and its actions.
    Q_INVOKABLE virtual QVariantMap projectMenu(const QString &workspaceID) const = 0;
    Q_INVOKABLE kestrove::ui::sidebar::ProjectMenuState projectMenuState(
        const QString &workspaceID) const;
    Q_INVOKABLE virtual void setProjectPinned(const QString &workspaceID, bool pinned) = 0;
    Q_INVOKABLE virtual QString projectInstructions(const QString &workspaceID) const = 0;
    Q_INVOKABLE virtual void saveProjectInstructions(
        const QString &text, const QString &workspaceID)
        = 0;
    Q_INVOKABLE virtual void archiveProjectConversations(const QString &workspaceID) = 0;
    // Only a sidebar whose project menu shows "Remove Project" removes one.
    Q_INVOKABLE virtual void removeProject(const QString &workspaceID);
    Q_INVOKABLE virtual void newTaskIn(const QString &workspaceID) = 0;
};

} // namespace kestrove::ui::sidebar
