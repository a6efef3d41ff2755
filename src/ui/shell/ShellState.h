#pragma once

#include "model/AppSection.h"
#include "ui/shell/PropertyGroups.h"
#include "ui/shell/ShellRules.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine
namespace kestrove::updates {
class UpdateController;
} // namespace kestrove::updates
namespace kestrove::remote {
class MacRemoteModel;
}
namespace kestrove::platform {
class MessageSpeechController;
class UserDefaults;
} // namespace kestrove::platform

namespace kestrove::ui::shell {

// The main window's presenter: what the root view, the toolbar, the breadcrumb, the host
// menu, the banners and the welcome screen show, computed from the application model and
// the remote model, and the actions they take. Layout flags and the few presentation
// states of the toolbar (copied mark, rename prompt, delete confirmation) live here so
// that they can be tested without a window. Main thread only.
class ShellState : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("engine/AppModel.h")
    Q_MOC_INCLUDE("updates/UpdateController.h")
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kestrove::engine::AppModel *model READ appModel CONSTANT)
    Q_PROPERTY(QObject *remote READ remoteObject CONSTANT)
    Q_PROPERTY(kestrove::updates::UpdateController *updates READ updateController CONSTANT)

    Q_PROPERTY(QString section READ sectionText NOTIFY navigationChanged)
    Q_PROPERTY(bool hasWorkspace READ hasWorkspace NOTIFY navigationChanged)
    Q_PROPERTY(bool showsWelcome READ showsWelcome NOTIFY navigationChanged)
    Q_PROPERTY(QStringList recentProjectNames READ recentProjectNames NOTIFY recentProjectsChanged)
    Q_PROPERTY(QStringList recentProjectIDs READ recentProjectIDs NOTIFY recentProjectsChanged)

    Q_PROPERTY(QString breadcrumbIcon READ breadcrumbIcon NOTIFY breadcrumbChanged)
    Q_PROPERTY(QStringList breadcrumbSegments READ breadcrumbSegments NOTIFY breadcrumbChanged)

    Q_PROPERTY(bool compactLayout READ compactLayout NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarVisible READ sidebarVisible NOTIFY layoutChanged)
    Q_PROPERTY(bool compactSidebarVisible READ compactSidebarVisible NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarIsPresented READ sidebarIsPresented NOTIFY layoutChanged)
    Q_PROPERTY(QString sidebarHelp READ sidebarHelp NOTIFY layoutChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth CONSTANT)

    Q_PROPERTY(QString newConversationHelp READ newConversationHelp NOTIFY navigationChanged)
    Q_PROPERTY(bool newConversationEnabled READ newConversationEnabled NOTIFY navigationChanged)
    Q_PROPERTY(QString paletteHelp READ paletteHelp CONSTANT)

    Q_PROPERTY(QString remoteStatusText READ remoteStatusText NOTIFY remoteLinkChanged)
    Q_PROPERTY(bool remoteConnected READ remoteConnected NOTIFY remoteLinkChanged)
    Q_PROPERTY(QString remoteButton READ remoteButton NOTIFY remoteLinkChanged)
    Q_PROPERTY(bool showsConversationTools READ showsConversationTools NOTIFY navigationChanged)
    Q_PROPERTY(QColor connectionColor READ connectionColor NOTIFY connectionChanged)
    Q_PROPERTY(bool showsConnectionState READ showsConnectionState NOTIFY navigationChanged)
    Q_PROPERTY(bool showsGitReview READ showsGitReview NOTIFY gitChanged)
    Q_PROPERTY(QString gitBranch READ gitBranch NOTIFY gitChanged)
    Q_PROPERTY(int gitChangeCount READ gitChangeCount NOTIFY gitChanged)
    Q_PROPERTY(bool showsInspectorToggle READ showsInspectorToggle NOTIFY navigationChanged)
    Q_PROPERTY(QString inspectorHelp READ inspectorHelp NOTIFY inspectorChanged)
    Q_PROPERTY(bool showsFinder READ showsFinder NOTIFY navigationChanged)
    Q_PROPERTY(bool showsConversationMenu READ showsConversationMenu NOTIFY navigationChanged)
    Q_PROPERTY(QString conversationMenuHelp READ conversationMenuHelp NOTIFY conversationChanged)
    Q_PROPERTY(bool copiedConversation READ copiedConversation NOTIFY conversationChanged)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY conversationChanged)
    Q_PROPERTY(QString pinTitle READ pinTitle NOTIFY conversationChanged)
    Q_PROPERTY(bool archiveEnabled READ archiveEnabled NOTIFY conversationChanged)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY conversationChanged)
    Q_PROPERTY(QString renameTitle READ renameTitle WRITE setRenameTitle NOTIFY conversationChanged)
    Q_PROPERTY(bool renameEnabled READ renameEnabled NOTIFY conversationChanged)
    Q_PROPERTY(bool confirmingDelete READ confirmingDelete WRITE setConfirmingDelete NOTIFY
            conversationChanged)

    Q_PROPERTY(QString hostLabel READ hostLabel NOTIFY remoteLinkChanged)
    Q_PROPERTY(QColor hostColor READ hostColor NOTIFY remoteLinkChanged)
    Q_PROPERTY(QString remoteEntryTitle READ remoteEntryTitle NOTIFY remoteLinkChanged)
    Q_PROPERTY(
        bool showsRemoteConnectionEntry READ showsRemoteConnectionEntry NOTIFY remoteLinkChanged)
    Q_PROPERTY(
        QString remoteConnectionEntryTitle READ remoteConnectionEntryTitle NOTIFY remoteLinkChanged)

    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorChanged)
    Q_PROPERTY(bool showsUpdateBanner READ showsUpdateBanner NOTIFY updateBannerChanged)
    Q_PROPERTY(bool showsUpdateDecision READ showsUpdateDecision NOTIFY updateBannerChanged)
    Q_PROPERTY(QString updateDecisionMessage READ updateDecisionText NOTIFY updateBannerChanged)

    Q_PROPERTY(
        bool askingToReplacePairing READ askingToReplacePairing NOTIFY pairingQuestionChanged)
    Q_PROPERTY(
        QString replacePairingMessage READ replacePairingMessage NOTIFY pairingQuestionChanged)
public:
    // Runs `action` once, `milliseconds` later, on the main thread.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> action)>;

    ShellState(engine::AppModel &model, kestrove::remote::MacRemoteModel &remote,
        updates::UpdateController &updates, platform::UserDefaults &defaults,
        QObject *parent = nullptr);
    ~ShellState() override;

    // The instance QML sees; set by whoever creates the window.
    static void setInstance(ShellState *state);
    static ShellState *instance();
    static ShellState *create(QQmlEngine *, QJSEngine *);

    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

    engine::AppModel *appModel() const { return &m_model; }
    QObject *remoteObject() const;
    updates::UpdateController *updateController() const { return &m_updates; }

    model::AppSection section() const;
    QString sectionText() const;
    bool hasWorkspace() const;
    bool showsWelcome() const;
    QStringList recentProjectNames() const;
    QStringList recentProjectIDs() const;

    Breadcrumb currentBreadcrumb() const;
    QString breadcrumbIcon() const { return currentBreadcrumb().icon; }
    QStringList breadcrumbSegments() const { return currentBreadcrumb().segments; }

    bool compactLayout() const { return m_compactLayout; }
    bool sidebarVisible() const;
    bool compactSidebarVisible() const { return m_compactSidebarVisible; }
    bool sidebarIsPresented() const;
    QString sidebarHelp() const;
    double sidebarWidth() const { return kSidebarWidth; }

    QString newConversationHelp() const;
    bool newConversationEnabled() const;
    QString paletteHelp() const;

    QString remoteStatusText() const;
    bool remoteConnected() const;
    QString remoteButton() const;
    bool showsConversationTools() const;
    QColor connectionColor() const;
    bool showsConnectionState() const;
    bool showsGitReview() const;
    QString gitBranch() const;
    int gitChangeCount() const;
    bool showsInspectorToggle() const;
    QString inspectorHelp() const;
    bool showsFinder() const;
    bool showsConversationMenu() const;
    QString conversationMenuHelp() const;
    bool copiedConversation() const { return m_copiedConversation; }
    QString copyTitle() const;
    QString pinTitle() const;
    bool archiveEnabled() const;
    bool renaming() const { return m_renaming; }
    void setRenaming(bool renaming);
    QString renameTitle() const { return m_renameTitle; }
    void setRenameTitle(const QString &title);
    bool renameEnabled() const;
    bool confirmingDelete() const { return m_confirmingDelete; }
    void setConfirmingDelete(bool confirming);

    QString hostLabel() const;
    QColor hostColor() const;
    QString remoteEntryTitle() const;
    bool showsRemoteConnectionEntry() const;
    QString remoteConnectionEntryTitle() const;

    QString errorMessage() const;
    bool showsUpdateBanner() const;
    bool showsUpdateDecision() const;
    QString updateDecisionText() const;

    bool askingToReplacePairing() const { return !m_pendingPairingLink.isEmpty(); }
    QString replacePairingMessage() const;

    // The conversation as Markdown, as copied and shared.
    QString conversationMarkdown() const;

    // Root view.
    Q_INVOKABLE void appear(double width);
    Q_INVOKABLE void updateLayout(double width);
    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void closeCompactSidebar();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openPalette();
    Q_INVOKABLE void refreshHost();
    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void selectSection(const QString &section);
    Q_INVOKABLE void resolveUpdateBanner();
    Q_INVOKABLE void resolveUpdateDecision(const QString &decision);

    // Toolbar.
    Q_INVOKABLE void reviewGitChanges();
    Q_INVOKABLE void toggleInspector();
    Q_INVOKABLE void revealProject();
    Q_INVOKABLE void copyConversation();
    Q_INVOKABLE void shareConversation();
    Q_INVOKABLE void togglePin();
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void commitRename();
    Q_INVOKABLE void archiveConversation();
    Q_INVOKABLE void beginDelete();
    Q_INVOKABLE void commitDelete();
    Q_INVOKABLE void chooseThisComputer();
    Q_INVOKABLE void chooseRemoteHost();
    Q_INVOKABLE void toggleRemoteConnection();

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

    // Outside events: a link opened by another program and a click on a notification.
    Q_INVOKABLE void openURL(const QString &url);
    Q_INVOKABLE void replacePairing();
    Q_INVOKABLE void keepSavedPairing();
    Q_INVOKABLE void openTaskNotification(const QVariantMap &userInfo);

Q_SIGNALS:
    // Each group of properties has the signal of what changes it, and it goes out only when
    // a value of the group changed: a streamed chunk, which changes none, wakes no binding.
    // The section, the selection and what the layout shows of the toolbar.
    void navigationChanged();
    // The first projects of the list, on the welcome screen.
    void recentProjectsChanged();
    void breadcrumbChanged();
    // The link to a remote host: the toolbar's status and the host menu.
    void remoteLinkChanged();
    // The selected conversation's run state.
    void connectionChanged();
    void gitChanged();
    void inspectorChanged();
    // The selected conversation's menu: copy mark, pin, archive, rename and delete.
    void conversationChanged();
    void errorChanged();
    void updateBannerChanged();
    void layoutChanged();
    void pairingQuestionChanged();
    // The folder chooser ("Choose a project", "Open Project") should open.
    void chooseProjectRequested();
    void settingsRequested();

private:
    void onSectionChanged();
    void onSelectedThreadChanged();
    // Reads every group again and announces those that changed.
    void refresh();
    void normalizeChatModeIfNeeded();
    void applyPairingLink(const QString &link);
    bool activeRun() const;

    engine::AppModel &m_model;
    kestrove::remote::MacRemoteModel &m_remote;
    updates::UpdateController &m_updates;
    platform::UserDefaults &m_defaults;
    Scheduler m_scheduler;

    bool m_compactLayout = false;
    bool m_compactSidebarVisible = false;
    bool m_copiedConversation = false;
    bool m_renaming = false;
    bool m_confirmingDelete = false;
    QString m_renameTitle;
    QString m_pendingPairingLink;
    std::optional<PropertyGroups> m_groups;
};

} // namespace kestrove::ui::shell
