#pragma once

#include "model/AppSection.h"
#include "ui/shell/ShellRules.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::remote {
class MacRemoteModel;
}

namespace kestrove::ui::shell {

// Where the window is: the section, the selected project and conversation as the
// breadcrumb names them, the welcome screen with its recent projects, the toolbar's
// new-conversation button and the error banner; and the moves between them. Main thread
// only.
class ShellNavigation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(QString section READ sectionText NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool hasWorkspace READ hasWorkspace NOTIFY hasWorkspaceChanged FINAL)
    Q_PROPERTY(bool showsWelcome READ showsWelcome NOTIFY showsWelcomeChanged FINAL)
    Q_PROPERTY(QUrl detailPage READ detailPage NOTIFY detailPageChanged FINAL)
    Q_PROPERTY(
        QStringList recentProjectNames READ recentProjectNames NOTIFY recentProjectsChanged FINAL)
    Q_PROPERTY(
        QStringList recentProjectIDs READ recentProjectIDs NOTIFY recentProjectsChanged FINAL)
    Q_PROPERTY(QString breadcrumbIcon READ breadcrumbIcon NOTIFY breadcrumbChanged FINAL)
    Q_PROPERTY(
        QStringList breadcrumbSegments READ breadcrumbSegments NOTIFY breadcrumbChanged FINAL)
    Q_PROPERTY(QString newConversationHelp READ newConversationHelp NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool newConversationEnabled READ newConversationEnabled NOTIFY
            newConversationEnabledChanged FINAL)
    Q_PROPERTY(QString paletteHelp READ paletteHelp CONSTANT FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)
public:
    ShellNavigation(engine::AppModel &model, kestrove::remote::MacRemoteModel &remote,
        QObject *parent = nullptr);

    model::AppSection section() const { return m_section; }
    QString sectionText() const { return model::rawValue(m_section); }
    bool hasWorkspace() const { return m_hasWorkspace; }
    bool showsWelcome() const { return m_showsWelcome; }
    // The page the section's detail shows, a file beside the shell's views: the window
    // loads it by address, and the program has its types loaded before the first frame.
    QUrl detailPage() const;
    QStringList recentProjectNames() const { return m_recentProjectNames; }
    QStringList recentProjectIDs() const { return m_recentProjectIDs; }
    Breadcrumb currentBreadcrumb() const { return m_breadcrumb; }
    QString breadcrumbIcon() const { return m_breadcrumb.icon; }
    QStringList breadcrumbSegments() const { return m_breadcrumb.segments; }
    QString newConversationHelp() const;
    bool newConversationEnabled() const { return m_newConversationEnabled; }
    QString paletteHelp() const;
    QString errorMessage() const { return m_errorMessage; }

    // Chat keeps to build mode and never grants full access.
    void normalizeChatModeIfNeeded();

    Q_INVOKABLE void selectSection(const QString &section);
    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void dismissError();

    // Welcome screen and folder chooser.
    Q_INVOKABLE void startTask();
    Q_INVOKABLE void chooseProject();
    Q_INVOKABLE void addProject(const QUrl &folder);
    // Where the project chooser starts, and a chosen folder's path as the address
    // `addProject` takes.
    Q_INVOKABLE static QString homeFolder();
    Q_INVOKABLE static QUrl folderUrl(const QString &path);
    Q_INVOKABLE void selectWorkspace(const QString &workspaceID);
    Q_INVOKABLE void openSettings();

    // The install card: the provider setup puts the install command on the clipboard and
    // opens a terminal in the home folder (never through a shell); "Check Again" looks for
    // the runtimes.
    Q_INVOKABLE QString installCommand() const;
    Q_INVOKABLE void copyInstallCommandAndOpenTerminal();
    Q_INVOKABLE void checkInstallAgain();

    // A click on a task notification selects its task.
    Q_INVOKABLE void openTaskNotification(const QVariantMap &userInfo);

Q_SIGNALS:
    void sectionChanged();
    void hasWorkspaceChanged();
    void showsWelcomeChanged();
    void detailPageChanged();
    void recentProjectsChanged();
    void breadcrumbChanged();
    void newConversationEnabledChanged();
    void errorMessageChanged();
    // The folder chooser ("Choose a project", "Open Project") should open.
    void chooseProjectRequested();
    void settingsRequested();

private:
    void onSectionChanged();
    void refresh();
    void refreshBreadcrumb();

    engine::AppModel &m_model;
    kestrove::remote::MacRemoteModel &m_remote;
    model::AppSection m_section = model::AppSection::chat;
    bool m_hasWorkspace = false;
    bool m_showsWelcome = false;
    QStringList m_recentProjectNames;
    QStringList m_recentProjectIDs;
    Breadcrumb m_breadcrumb;
    bool m_newConversationEnabled = true;
    QString m_errorMessage;
};

} // namespace kestrove::ui::shell
