#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::sidebar {

// A project a conversation may move to, as its "Move to Project" entry shows it.
struct MoveDestination
{
    Q_GADGET
    QML_VALUE_TYPE(moveDestination)
    Q_PROPERTY(QString id MEMBER id FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
public:
    QString id;
    QString label;

    bool operator==(const MoveDestination &) const = default;
};

// A conversation row's menu as it opens: its titles, what it shows and enables, where the
// conversation may move, and the words of its rename and delete questions. Read from a
// presenter's menu description; what a presenter leaves out takes the local sidebar's
// choice (fork and no question before deleting).
struct ThreadMenuState
{
    Q_GADGET
    QML_VALUE_TYPE(threadMenuState)
    Q_PROPERTY(QString title MEMBER title FINAL)
    Q_PROPERTY(bool showsPin MEMBER showsPin FINAL)
    Q_PROPERTY(bool pinAfterRename MEMBER pinAfterRename FINAL)
    Q_PROPERTY(QString pinTitle MEMBER pinTitle FINAL)
    Q_PROPERTY(QString renameTitle MEMBER renameTitle FINAL)
    Q_PROPERTY(bool showsFork MEMBER showsFork FINAL)
    Q_PROPERTY(QString forkTitle MEMBER forkTitle FINAL)
    Q_PROPERTY(bool moveEnabled MEMBER moveEnabled FINAL)
    Q_PROPERTY(QList<kestrove::ui::sidebar::MoveDestination> moveDestinations MEMBER
            moveDestinations FINAL)
    Q_PROPERTY(bool isArchived MEMBER isArchived FINAL)
    Q_PROPERTY(QString archiveTitle MEMBER archiveTitle FINAL)
    Q_PROPERTY(bool archiveEnabled MEMBER archiveEnabled FINAL)
    Q_PROPERTY(QString deleteTitle MEMBER deleteTitle FINAL)
    Q_PROPERTY(bool deleteEnabled MEMBER deleteEnabled FINAL)
    Q_PROPERTY(bool confirmsDelete READ confirmsDelete FINAL)
    Q_PROPERTY(QString deleteConfirmTitle MEMBER deleteConfirmTitle FINAL)
    Q_PROPERTY(QString deleteConfirmMessage MEMBER deleteConfirmMessage FINAL)
    Q_PROPERTY(QString deleteConfirmButton MEMBER deleteConfirmButton FINAL)
    Q_PROPERTY(QString renameAlertTitle MEMBER renameAlertTitle FINAL)
    Q_PROPERTY(QString renamePlaceholder MEMBER renamePlaceholder FINAL)
    Q_PROPERTY(QString renameMessage MEMBER renameMessage FINAL)
public:
    static ThreadMenuState fromMenu(const QVariantMap &menu);

    // Deleting asks first when the presenter words a question.
    bool confirmsDelete() const { return !deleteConfirmTitle.isEmpty(); }

    QString title;
    bool showsPin = false;
    bool pinAfterRename = false;
    QString pinTitle;
    QString renameTitle;
    bool showsFork = true;
    QString forkTitle;
    bool moveEnabled = false;
    QList<MoveDestination> moveDestinations;
    bool isArchived = false;
    QString archiveTitle;
    bool archiveEnabled = false;
    QString deleteTitle;
    bool deleteEnabled = false;
    QString deleteConfirmTitle;
    QString deleteConfirmMessage;
    QString deleteConfirmButton;
    QString renameAlertTitle;
    QString renamePlaceholder;
    QString renameMessage;
};

// A project header's menu as it opens, read like the conversation menu; a project without
// a menu (a host's General project) opens none.
struct ProjectMenuState
{
    Q_GADGET
    QML_VALUE_TYPE(projectMenuState)
    Q_PROPERTY(bool hasMenu MEMBER hasMenu FINAL)
    Q_PROPERTY(bool isPinned MEMBER isPinned FINAL)
    Q_PROPERTY(QString pinTitle MEMBER pinTitle FINAL)
    Q_PROPERTY(bool instructionsEnabled MEMBER instructionsEnabled FINAL)
    Q_PROPERTY(bool archiveEnabled MEMBER archiveEnabled FINAL)
    Q_PROPERTY(QString archiveTitle MEMBER archiveTitle FINAL)
    Q_PROPERTY(QString archiveMessage MEMBER archiveMessage FINAL)
    Q_PROPERTY(bool showsRemove MEMBER showsRemove FINAL)
public:
    static ProjectMenuState fromMenu(const QVariantMap &menu);

    bool hasMenu = true;
    bool isPinned = false;
    QString pinTitle;
    bool instructionsEnabled = true;
    bool archiveEnabled = false;
    QString archiveTitle;
    QString archiveMessage;
    bool showsRemove = true;
};

} // namespace kestrove::ui::sidebar
