#pragma once

#include "model/HostUpdateStatus.h"
#include "platform/UpdateFramework.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::platform {
class UserDefaults;
}

namespace kestrove::updates {

class UpdateController;

// Hands every callback of the update framework to the controller, which it holds weakly.
class KestroveUpdateUserDriver final : public platform::UpdateUserDriver
{
public:
    QPointer<UpdateController> controller;

    void showUserInitiatedUpdateCheck() override;
    void showUpdateFound(const platform::UpdateItem &item, platform::UpdateReply reply) override;
    void showUpdateNotFound(
        const std::optional<QString> &error, std::function<void()> acknowledgement) override;
    void showUpdaterError(const QString &error, std::function<void()> acknowledgement) override;
    void showDownloadInitiated() override;
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override;
    void showDownloadDidReceiveData(quint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double fraction) override;
    void showReadyToInstallAndRelaunch(platform::UpdateReply reply) override;
    void showInstallingUpdate(bool applicationTerminated) override;
    void showUpdateInstalledAndRelaunched(
        bool relaunched, std::function<void()> acknowledgement) override;
};

// Installs signed releases only when asked, and never cuts active model work off unasked:
// a request (menu, banner, settings page, remote client) or the moment of installing that
// meets active work waits for the user's decision — update anyway, wait until idle, or
// not now. Every change of state is one published status record. Main thread only.
class UpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString feedURL READ feedURL NOTIFY feedURLChanged FINAL)
    Q_PROPERTY(QString defaultFeedURL READ defaultFeedURL CONSTANT FINAL)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged FINAL)
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY feedURLChanged FINAL)
    // What the feed setting means, whatever the last check did (`statusMessage` follows the
    // status, a failed check's included): the settings page's source line.
    Q_PROPERTY(QString feedMessage READ feedMessage NOTIFY feedURLChanged FINAL)
    Q_PROPERTY(bool showsUpdateActivity READ showsUpdateActivity NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(bool automaticChecksEnabled READ automaticChecksEnabled WRITE
            setAutomaticChecksEnabled NOTIFY automaticChecksEnabledChanged FINAL)
    // The fields of the status record, for the banner and the decision dialog.
    Q_PROPERTY(QString phase READ phaseText NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(QString label READ label NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(QString message READ message NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(QString currentVersion READ currentVersion NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY remoteStatusChanged FINAL)
    // A number from 0 to 1, or undefined when there is no fraction to show.
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(bool requiresDecision READ requiresDecision NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(int activeWorkCount READ activeWorkCount NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(int queuedTaskCount READ queuedTaskCount NOTIFY remoteStatusChanged FINAL)
    Q_PROPERTY(bool waitingUntilIdle READ waitingUntilIdle NOTIFY remoteStatusChanged FINAL)
    // A check, a download, the unpacking or the install is under way.
    Q_PROPERTY(bool busy READ busy NOTIFY remoteStatusChanged FINAL)
    // The update banner's one button ("" for none).
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY remoteStatusChanged FINAL)

public:
    // Starts a repeating one-second timer that calls `tick`; the timer stops when the
    // returned handle is released. Tests give a timer they drive by hand.
    using TimerStarter = std::function<std::shared_ptr<void>(std::function<void()> tick)>;

    struct Options
    {
        // The updater; the controller becomes its user driver and feed source.
        std::unique_ptr<platform::UpdateFramework> framework;
        // Where the feed address is kept (the shared store when none is given).
        platform::UserDefaults *defaults = nullptr;
        // The feed used when none is stored (the built-in one when empty).
        QString defaultFeedURL;
        TimerStarter startTimer; // a QTimer on the main thread when not set
    };

    explicit UpdateController(Options options, QObject *parent = nullptr);
    ~UpdateController() override;

    static QString builtInFeedURL();

    QString feedURL() const { return m_feedURL; }
    QString defaultFeedURL() const { return m_defaultFeedURL; }
    QString statusMessage() const { return m_statusMessage; }
    const model::RemoteHostUpdateStatus &remoteStatus() const { return m_remoteStatus; }
    bool isConfigured() const { return validatedFeedURL().has_value(); }
    QString feedMessage() const;
    bool showsUpdateActivity() const;
    bool automaticChecksEnabled() const;
    void setAutomaticChecksEnabled(bool on);
    // The framework's question before each check: the validated feed, or none.
    std::optional<QString> feedURLString() const { return validatedFeedURL(); }

    Q_INVOKABLE void updateFeedURL(const QString &text);
    Q_INVOKABLE void requestUpdate();
    void resolveSafetyDecision(model::HostUpdateDecision decision);
    // The decision by its raw value ("update_anyway", "wait_until_idle", "not_now");
    // any other text does nothing.
    Q_INVOKABLE void resolveSafetyDecision(const QString &optionID);
    Q_INVOKABLE void cancelWaitingUpdate();

    // The wiring the application model sets (until then: no work, no stop, no sink).
    void setActivityProvider(std::function<model::UpdateActivitySummary()> provider);
    void setPrepareForImmediateUpdate(std::function<void()> prepare);
    void setStatusChanged(std::function<void(const model::RemoteHostUpdateStatus &)> sink);

    QString phaseText() const { return model::rawValue(m_remoteStatus.phase); }
    QString label() const { return m_remoteStatus.label; }
    QString message() const { return m_remoteStatus.message; }
    QString currentVersion() const { return m_remoteStatus.currentVersion; }
    QString availableVersionText() const
    {
        return m_remoteStatus.availableVersion.value_or(QString());
    }
    QVariant progressValue() const;
    bool requiresDecision() const { return m_remoteStatus.requiresDecision; }
    int activeWorkCount() const { return m_remoteStatus.activeWorkCount; }
    int queuedTaskCount() const { return m_remoteStatus.queuedTaskCount; }
    bool waitingUntilIdle() const { return m_remoteStatus.waitingUntilIdle; }
    bool busy() const;
    // "Not now" while the update waits for the work to end, "Try again" after a failure,
    // "Update now" when a version is available.
    QString actionTitle() const;

Q_SIGNALS:
    void feedURLChanged();
    void statusMessageChanged();
    void remoteStatusChanged();
    void automaticChecksEnabledChanged();

private:
    friend class KestroveUpdateUserDriver;

    std::optional<QString> validatedFeedURL() const;
    void setStatusMessage(const QString &message);
    void publish(model::RemoteHostUpdateStatus status);
    model::RemoteHostUpdateStatus status(
        model::HostUpdatePhase phase, const QString &label, const QString &message) const;
    model::UpdateActivitySummary activity() const;
    void prepareNow();

    void startUpdaterIfNeeded();
    void beginAuthorizedCheck();
    void requestSafetyDecision(const model::UpdateActivitySummary &activity, const QString &message,
        std::function<void()> action, std::function<void()> cancellation,
        model::HostUpdatePhase phase);
    void returnToAvailableOrIdle(const QString &message);
    void startWaitingForIdle();
    void waitTick();

    void checkingStarted();
    void updateFound(const platform::UpdateItem &item, platform::UpdateReply reply);
    void noUpdateFound(const std::optional<QString> &error);
    void updaterFailed(const QString &error);
    void downloadStarted();
    void expectedContentLength(quint64 length) { m_expectedDownloadBytes = length; }
    void receivedDownloadData(quint64 length);
    void extractionStarted();
    void extractionProgress(double fraction);
    void readyToInstall(platform::UpdateReply reply);
    void installing(bool applicationTerminated);
    void installationFinished();

    // Declared first so that it is destroyed last: dropping a held reply answers it.
    std::unique_ptr<platform::UpdateFramework> m_updater;
    platform::UserDefaults *m_defaults = nullptr;
    QString m_defaultFeedURL;
    TimerStarter m_startTimer;

    QString m_feedURL;
    QString m_statusMessage;
    model::RemoteHostUpdateStatus m_remoteStatus;
    KestroveUpdateUserDriver m_userDriver;
    bool m_updaterStarted = false;
    bool m_installAuthorized = false;
    quint64 m_expectedDownloadBytes = 0;
    quint64 m_receivedDownloadBytes = 0;
    std::function<model::UpdateActivitySummary()> m_activityProvider;
    std::function<void()> m_prepareForImmediateUpdate;
    std::function<void(const model::RemoteHostUpdateStatus &)> m_statusChanged;
    std::function<void()> m_pendingSafetyAction;
    std::function<void()> m_pendingSafetyCancellation;
    std::function<void()> m_waitingAction;
    std::function<void()> m_waitingCancellation;
    std::shared_ptr<void> m_waitTimer;
};

} // namespace kestrove::updates
