#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace kestrove::platform {

// The answer to a found update or to an update ready to install.
enum class UpdateChoice { install, dismiss, skip };

// A reply that the update framework waits for; it must be called exactly once.
using UpdateReply = std::function<void(UpdateChoice)>;

// An update the feed offers.
struct UpdateItem
{
    QString version; // the comparable version ("2.0.0")
    QString displayVersion; // the version shown to people
    bool informationOnly = false;
};

// What the update framework tells the application, always on the main thread. Every
// callback with an acknowledgement expects it to be called once.
class UpdateUserDriver
{
public:
    virtual ~UpdateUserDriver() = default;

    virtual void showUserInitiatedUpdateCheck() = 0;
    virtual void showUpdateFound(const UpdateItem &item, UpdateReply reply) = 0;
    // `error` is the framework's explanation, when it has one.
    virtual void showUpdateNotFound(
        const std::optional<QString> &error, std::function<void()> acknowledgement)
        = 0;
    virtual void showUpdaterError(const QString &error, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated() = 0;
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 length) = 0;
    virtual void showDownloadDidReceiveData(quint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double fraction) = 0;
    virtual void showReadyToInstallAndRelaunch(UpdateReply reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated) = 0;
    virtual void showUpdateInstalledAndRelaunched(
        bool relaunched, std::function<void()> acknowledgement)
        = 0;
};

// An updater for this application: reads a signed feed, downloads, verifies, unpacks,
// installs and relaunches. The controller above it decides what is installed and when.
class UpdateFramework
{
public:
    virtual ~UpdateFramework() = default;

    // Set once, before start(); the driver outlives the framework's use of it.
    virtual void setUserDriver(UpdateUserDriver *driver) = 0;
    // Asked before each check; no value means there is no feed to read.
    virtual void setFeedURLProvider(std::function<std::optional<QString>()> provider) = 0;

    // Starts the updater; on failure `error` holds a sentence for people.
    virtual bool start(QString *error) = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    // Restarts the automatic-check schedule shortly (after the feed address changed).
    virtual void resetUpdateCycleAfterShortDelay() = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
};

} // namespace kestrove::platform
