#pragma once

#include "model/ChatEntry.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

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
}
namespace kestrove::ui::common {
class WindowPanels;
} // namespace kestrove::ui::common
namespace kestrove::model {
class StoredEntries;
}

namespace kestrove::ui::shell {

// The menu-bar commands: titles, enabled states and actions. In the Remote section the
// task commands address the paired host; everywhere else the application model.
class MenuCommands : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(
        QString newConversationTitle READ newConversationTitle NOTIFY newConversationChanged FINAL)
    Q_PROPERTY(
        bool newConversationEnabled READ newConversationEnabled NOTIFY newConversationChanged FINAL)
    Q_PROPERTY(bool previousRecentTaskEnabled READ recentTaskNavigationEnabled NOTIFY
            recentTaskNavigationChanged FINAL)
    Q_PROPERTY(bool nextRecentTaskEnabled READ recentTaskNavigationEnabled NOTIFY
            recentTaskNavigationChanged FINAL)
    Q_PROPERTY(bool copyLastResponseEnabled READ copyLastResponseEnabled NOTIFY
            copyLastResponseEnabledChanged FINAL)
    Q_PROPERTY(QString readAloudTitle READ readAloudTitle NOTIFY readAloudChanged FINAL)
    Q_PROPERTY(bool readAloudEnabled READ readAloudEnabled NOTIFY readAloudChanged FINAL)
    Q_PROPERTY(bool stopCurrentTaskEnabled READ canStopCurrentTask NOTIFY
            stopCurrentTaskEnabledChanged FINAL)
    Q_PROPERTY(bool retryLatestRequestEnabled READ canRetryLatestRequest NOTIFY
            retryLatestRequestEnabledChanged FINAL)
    Q_PROPERTY(bool refreshGitEnabled READ refreshGitEnabled NOTIFY refreshGitEnabledChanged FINAL)
    Q_PROPERTY(
        bool increaseTextSizeEnabled READ increaseTextSizeEnabled NOTIFY textSizeChanged FINAL)
    Q_PROPERTY(
        bool decreaseTextSizeEnabled READ decreaseTextSizeEnabled NOTIFY textSizeChanged FINAL)
    Q_PROPERTY(QString resetTextSizeTitle READ resetTextSizeTitle NOTIFY textSizeChanged FINAL)
    Q_PROPERTY(bool resetTextSizeEnabled READ resetTextSizeEnabled NOTIFY textSizeChanged FINAL)
    Q_PROPERTY(bool checkForUpdatesEnabled READ checkForUpdatesEnabled NOTIFY
            checkForUpdatesEnabledChanged FINAL)
public:
    MenuCommands(engine::AppModel &model, common::WindowPanels &panels,
        kestrove::remote::MacRemoteModel &remote, updates::UpdateController &updates,
        platform::MessageSpeechController &speech, QObject *parent = nullptr);
    ~MenuCommands() override;

    static void setInstance(MenuCommands *commands);
    static MenuCommands *create(QQmlEngine *, QJSEngine *);

    QString newConversationTitle() const;
    bool newConversationEnabled() const;
    bool recentTaskNavigationEnabled() const;
    bool copyLastResponseEnabled() const { return latestAssistantEntry().has_value(); }
    QString readAloudTitle() const;
    bool readAloudEnabled() const;
    bool canStopCurrentTask() const;
    bool canRetryLatestRequest() const;
    bool refreshGitEnabled() const;
    bool increaseTextSizeEnabled() const;
    bool decreaseTextSizeEnabled() const;
    QString resetTextSizeTitle() const;
    bool resetTextSizeEnabled() const;
    bool checkForUpdatesEnabled() const;

    QList<model::ChatEntry> activeEntries() const;
    std::optional<model::ChatEntry> latestAssistantEntry() const;
    std::optional<model::ChatEntry> latestUserEntry() const;
    std::optional<model::ChatEntry> latestSpeakableEntry() const;

    Q_INVOKABLE void newConversation();
    Q_INVOKABLE void openProject();
    Q_INVOKABLE void openCommandPalette();
    Q_INVOKABLE void focusComposer();
    Q_INVOKABLE void previousRecentTask() { selectAdjacentRecentTask(-1); }
    Q_INVOKABLE void nextRecentTask() { selectAdjacentRecentTask(1); }
    Q_INVOKABLE void copyLastResponse();
    Q_INVOKABLE void toggleReadAloud();
    Q_INVOKABLE void stopCurrentTask();
    Q_INVOKABLE void retryLatestRequest();
    Q_INVOKABLE void selectSection(const QString &section);
    Q_INVOKABLE void refreshGitChanges();
    Q_INVOKABLE void increaseTextSize();
    Q_INVOKABLE void decreaseTextSize();
    Q_INVOKABLE void resetTextSize();
    Q_INVOKABLE void checkForUpdates();
    // A shortcut as this desktop writes it, for menu and help texts.
    Q_INVOKABLE QString nativeShortcut(const QString &portable) const;

Q_SIGNALS:
    // Each goes out only when its item's title or enablement reads differently.
    void newConversationChanged();
    void recentTaskNavigationChanged();
    void copyLastResponseEnabledChanged();
    void readAloudChanged();
    void stopCurrentTaskEnabledChanged();
    void retryLatestRequestEnabledChanged();
    void refreshGitEnabledChanged();
    void textSizeChanged();
    void checkForUpdatesEnabledChanged();
    // The folder chooser should open.
    void chooseProjectRequested();

private:
    // What the menus last announced, compared item by item.
    struct Shown
    {
        QString newConversationTitle;
        bool newConversationEnabled = false;
        bool recentTaskNavigationEnabled = false;
        bool copyLastResponseEnabled = false;
        QString readAloudTitle;
        bool readAloudEnabled = false;
        bool stopCurrentTaskEnabled = false;
        bool retryLatestRequestEnabled = false;
        bool refreshGitEnabled = false;
        QString resetTextSizeTitle;
        bool increaseTextSizeEnabled = false;
        bool decreaseTextSizeEnabled = false;
        bool checkForUpdatesEnabled = false;
    };

    bool inRemote() const;
    Shown read() const;
    void refresh();
    // A row streamed into the selected conversation.
    void onRowStreamed(const QUuid &workspaceID, const QUuid &threadID);
    // The latest answer's text is followed while it has nothing to read aloud yet.
    void followLatestAnswer(bool follow);
    void selectAdjacentRecentTask(int offset);

    // The local recent-task count (up to two) walks the threads: counted once per change of
    // the list.
    mutable int m_localRecentCount = -1;
    engine::AppModel &m_model;
    common::WindowPanels &m_panels;
    kestrove::remote::MacRemoteModel &m_remote;
    updates::UpdateController &m_updates;
    platform::MessageSpeechController &m_speech;
    Shown m_shown;
    QMetaObject::Connection m_latestAnswerEdits;
    // While the selected stored transcript is read in the background: how many of its last
    // entries the menus look at, and which transcript is awaited (compared only).
    static constexpr qsizetype kUnreadLookback = 512;
    const model::StoredEntries *m_awaited = nullptr;
};

} // namespace kestrove::ui::shell
