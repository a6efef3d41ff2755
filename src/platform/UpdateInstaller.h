#pragma once

#include "platform/UpdateFramework.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace kestrove::platform {

class UserDefaults;

// One update the feed offers, as read from its appcast item.
struct AppcastItem
{
    QString version;
    QString shortVersionString;
    QUrl enclosureURL;
    qint64 enclosureLength = 0;
    QByteArray edSignature; // raw 64 bytes
    bool informationalUpdate = false;
};

// Reading the feed: RSS 2.0 whose items carry the kestrove namespace's version, short
// version string, Ed25519 signature and information-only flag.
namespace appcast {
inline constexpr const char *kNamespace = "urn:kestrove:appcast:1";
// The items that are complete enough to act on (others are skipped); nullopt with `error`
// set when the document is not a readable RSS feed.
std::optional<QList<AppcastItem>> parse(const QByteArray &document, QString *error);
// Numeric dotted order ("1.10" > "1.9"); missing parts count as 0. Text that is not
// dotted numbers gives nullopt.
std::optional<int> compareVersions(const QString &a, const QString &b);
// The newest item above `runningVersion`, if any.
std::optional<AppcastItem> newestAbove(
    const QList<AppcastItem> &items, const QString &runningVersion);
} // namespace appcast

// Our own updater: reads the appcast over HTTPS (certificates verified), downloads the
// newest signed archive into the data folder's "Updates/", checks its Ed25519 signature
// against the key built into the application before anything is unpacked, unpacks it into
// a staging folder refusing anything that could leave it, then swaps it for the folder
// that holds the running program (only a release layout, with roll-back) and starts the
// new program with the same arguments. Main thread; slow work runs on the thread pool.
class UpdateInstaller final : public QObject, public UpdateFramework
{
    Q_OBJECT
public:
    struct Options
    {
        QString runningVersion; // the application's version when empty
        QByteArray publicKey; // raw Ed25519 key; the built-in one when empty
        QString updatesDirectory; // the data folder's "Updates" when empty
        QString installDirectory; // the folder above the running bin/ when empty
        QList<QSslCertificate> extraCertificateAuthorities; // trusted besides the system's
        UserDefaults *defaults = nullptr; // where the automatic-check switch is kept
        int automaticCheckIntervalMs = 24 * 60 * 60 * 1000;
        // Starts the installed program and ends this one; the default starts it detached
        // and quits the application.
        std::function<bool(const QString &program, const QStringList &arguments, QString *error)>
            relaunch;
    };

    explicit UpdateInstaller(Options options, QObject *parent = nullptr);
    ~UpdateInstaller() override;

    static QByteArray builtInPublicKey();
    // The name of the file `make install` writes into a release install folder.
    static QString releaseMarkerName();

    void setUserDriver(UpdateUserDriver *driver) override { m_driver = driver; }
    void setFeedURLProvider(std::function<std::optional<QString>()> provider) override
    {
        m_feedURLProvider = std::move(provider);
    }
    bool start(QString *error) override;
    bool canCheckForUpdates() const override { return m_state == State::idle; }
    void checkForUpdates() override;
    void resetUpdateCycleAfterShortDelay() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;

    QString updatesDirectory() const { return m_options.updatesDirectory; }
    QString installDirectory() const { return m_options.installDirectory; }

    // Checks `archive` against `signature` with the raw Ed25519 `publicKey`.
    static bool verifySignature(const QString &archive, const QByteArray &signature,
        const QByteArray &publicKey, QString *error);
    // Unpacks `archive` into the empty folder `staging`, refusing absolute paths, "..",
    // links that leave it and special files; it must hold bin/kestrove. `progress` may be
    // called from the calling thread with fractions from 0 to 1.
    static bool extract(const QString &archive, const QString &staging,
        const std::function<void(double)> &progress, QString *error);

private:
    enum class State { idle, checking, downloading, extracting, readyToInstall, installing };

    void checkNow(bool userInitiated);
    void feedFinished(bool userInitiated);
    void itemFound(const AppcastItem &item);
    void startDownload(const AppcastItem &item);
    void downloadData();
    void downloadFinished();
    void extractionFinished(const QString &error);
    void install();
    void fail(const QString &error);
    void endSession();
    void removeLeftovers();
    bool ensureUpdatesDirectory(QString *error);

    Options m_options;
    UpdateUserDriver *m_driver = nullptr;
    std::function<std::optional<QString>()> m_feedURLProvider;
    // Made with the first check: the window's start sends nothing, so it loads none of the
    // network machinery.
    QNetworkAccessManager *m_network = nullptr;
    QNetworkAccessManager &network();
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QFile> m_download;
    qint64 m_received = 0;
    std::optional<AppcastItem> m_item;
    QString m_stagingDirectory;
    QTimer m_scheduleTimer;
    State m_state = State::idle;
    bool m_started = false;
    std::shared_ptr<int> m_session; // replaced per session: late replies of an old one do nothing
};

} // namespace kestrove::platform
