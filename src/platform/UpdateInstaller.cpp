/*
 * Checks an appcast feed for a newer release, downloads it, verifies its Ed25519 signature,
 * unpacks it and swaps it for the installed folder before relaunching. The steps run as one
 * session on the object's own thread, except verification and unpacking, which run on a pool
 * thread and post their results back. m_state keeps a second check from starting while a session
 * is under way, and the m_session token lets late callbacks notice that theirs has ended. The
 * driver's replies move the session on from a found update and from a finished extraction.
 * Failures after a check has begun go through endSession, which removes the download and the
 * staging folder and returns to idle.
 */
#include "platform/UpdateInstaller.h"

#include "platform/AppPaths.h"
#include "platform/ArchiveLibrary.h"
#include "platform/CryptoLibrary.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QUuid>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestrove::platform {

namespace {

const QString kAutomaticChecksKey = QStringLiteral("automaticUpdateChecks.v1");
const QString kRelaunchRecord = QStringLiteral("relaunch.json");
const qint64 kMaxFeedBytes = 4 * 1024 * 1024;
// The first factor is widened to qint64 because the product, 2147483648, is one more than a 32-bit
// int can hold.
const qint64 kMaxArchiveBytes = qint64(2) * 1024 * 1024 * 1024;
const QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
const QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

bool removeTree(const QString &path)
{
    if (path.isEmpty())
        return true;
    QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too. Without
    // it a broken link would be reported as already gone and stay behind.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link is removed as a link. Recursing through one that points to a folder would delete
    // files outside the tree.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// Copies a staged release to another file system: folders, files with their modes, links.
bool copyTree(const QString &from, const QString &to, QString *error)
{
    if (!QDir().mkpath(to)) {
        *error = QStringLiteral("Could not create %1.").arg(to);
        return false;
    }
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QFileInfo info = it.fileInfo();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        bool ok = true;
        // Links are tested before folders because isDir() follows them. The iterator does not
        // descend into linked folders, so such a link is recreated as a single entry.
        if (info.isSymLink()) {
            // The link's own text (relative inside the release), not the file it names.
            char buffer[4096];
            // readlink() does not terminate the text it writes, so one byte of the buffer is held
            // back for the zero added below.
            const ssize_t length
                = ::readlink(QFile::encodeName(source).constData(), buffer, sizeof buffer - 1);
            ok = length > 0;
            if (ok) {
                buffer[length] = '\0';
                ok = ::symlink(buffer, QFile::encodeName(target).constData()) == 0;
            }
        } else if (info.isDir())
            ok = QDir().mkpath(target);
        else
            ok = QFile::copy(source, target) && QFile::setPermissions(target, info.permissions());
        // Stops at the first failure and leaves the partial copy where it is; install() removes
        // it.
        if (!ok) {
            *error = QStringLiteral("Could not copy %1 into place.").arg(source);
            return false;
        }
    }
    return true;
}

// The whole text as dotted numbers ("1.10", "2.0.0"), trailing zero parts dropped so that
// "2.0" and "2" are the same version; none when any part is not a number.
std::optional<QVersionNumber> versionNumber(const QString &version)
{
    const QString trimmed = version.trimmed();
    // Signs and spaces inside a part are not versions, though a number parser takes them.
    if (std::any_of(trimmed.begin(), trimmed.end(),
            [](QChar c) { return (c < u'0' || c > u'9') && c != u'.'; }))
        return std::nullopt;
    qsizetype end = 0;
    const QVersionNumber number = QVersionNumber::fromString(trimmed, &end);
    // end is where parsing stopped, so text that was only partly understood is refused: "1..2"
    // stops after the 1 and is no version. The null test comes before normalizing, which lets "0"
    // through as the lowest version.
    if (number.isNull() || end != trimmed.size())
        return std::nullopt;
    return number.normalized();
}

} // namespace

// ---- The appcast ----

namespace appcast {

// Parts are compared as numbers, so "1.10" ranks above "1.9". If either text is not a version the
// result is empty, which is not the same as 0 for equal; callers must decide what that means to
// them.
std::optional<int> compareVersions(const QString &a, const QString &b)
{
    const auto left = versionNumber(a);
    const auto right = versionNumber(b);
    if (!left || !right)
        return std::nullopt;
    const int order = QVersionNumber::compare(*left, *right);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Walks the XML once, gathering fields into `item` between an item's start and end tags. An
// unusable item is skipped on its own, while malformed XML or a root other than rss rejects the
// whole feed, including items already collected.
std::optional<QList<AppcastItem>> parse(const QByteArray &document, QString *error)
{
    const QString ns = QString::fromLatin1(kNamespace);
    QXmlStreamReader xml(document);
    QList<AppcastItem> items;
    bool sawRss = false;
    std::optional<AppcastItem> item;
    bool hasSignature = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (!sawRss) {
                // Leaving the loop here keeps sawRss false, which the check after the loop turns
                // into the unreadable-feed error.
                if (name != QStringLiteral("rss"))
                    break;
                sawRss = true;
                continue;
            }
            if (name == QStringLiteral("item") && xml.namespaceUri().isEmpty()) {
                item = AppcastItem {};
                hasSignature = false;
                continue;
            }
            if (!item)
                continue;
            if (name == QStringLiteral("enclosure") && xml.namespaceUri().isEmpty()) {
                const auto attributes = xml.attributes();
                item->enclosureURL = QUrl(
                    attributes.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
                // A missing or non-numeric length becomes 0, which later makes the archive count
                // as incomplete.
                item->enclosureLength = attributes.value(QStringLiteral("length")).toLongLong();
                continue;
            }
            if (xml.namespaceUri() != ns)
                continue;
            if (name == QStringLiteral("informationalUpdate")) {
                item->informationalUpdate = true;
                // The element's children are skipped, because a version element nested in it would
                // otherwise overwrite the item's own version.
                xml.skipCurrentElement();
            } else if (name == QStringLiteral("version")) {
                item->version = xml.readElementText().trimmed();
            } else if (name == QStringLiteral("shortVersionString")) {
                item->shortVersionString = xml.readElementText().trimmed();
            } else if (name == QStringLiteral("edSignature")) {
                const auto decoded
                    = QByteArray::fromBase64Encoding(xml.readElementText().trimmed().toLatin1(),
                        QByteArray::AbortOnBase64DecodingErrors);
                // An Ed25519 signature is 64 bytes long. Text that is not strict Base64, or that
                // decodes to another length, leaves the item without a signature.
                hasSignature = bool(decoded) && decoded.decoded.size() == 64;
                if (hasSignature)
                    item->edSignature = decoded.decoded;
            }
        } else if (xml.isEndElement() && xml.name() == QStringLiteral("item") && item) {
            const bool versionOk = versionNumber(item->version).has_value();
            const bool archiveOk
                = item->enclosureURL.isValid() && item->enclosureLength > 0 && hasSignature;
            // An item needs a readable version and either a complete archive (valid URL, positive
            // length, signature) or the informational mark. An informational item may therefore be
            // listed with nothing to download.
            if (versionOk && (archiveOk || item->informationalUpdate)) {
                if (item->shortVersionString.isEmpty())
                    item->shortVersionString = item->version;
                items.append(*item);
            } else {
                qDebug() << "update feed: skipped an incomplete item" << item->version;
            }
            item.reset();
        }
    }
    if (xml.hasError() || !sawRss) {
        if (error)
            *error = QStringLiteral("The update feed is not a readable appcast.");
        return std::nullopt;
    }
    return items;
}

std::optional<AppcastItem> newestAbove(
    const QList<AppcastItem> &items, const QString &runningVersion)
{
    // An unreadable running version counts as 0, so a feed item with a version above zero still
    // qualifies.
    const QString running = versionNumber(runningVersion) ? runningVersion : QStringLiteral("0");
    std::optional<AppcastItem> best;
    for (const AppcastItem &item : items) {
        if (compareVersions(item.version, running).value_or(0) <= 0)
            continue;
        // Only a strictly higher version replaces the best so far, so the first of equals wins.
        // With 1.9 running and items 1.10, 2.0 and 2.0.0, the choice goes from 1.10 to 2.0 and
        // stays there, as 2.0.0 compares equal.
        if (!best || compareVersions(item.version, best->version).value_or(0) > 0)
            best = item;
    }
    return best;
}

} // namespace appcast

// ---- Signature and unpacking ----

bool UpdateInstaller::verifySignature(const QString &archive, const QByteArray &signature,
    const QByteArray &publicKey, QString *error)
{
    const QString bad = QStringLiteral("The update archive’s signature is not valid.");
    // Ed25519 has fixed sizes, 32 bytes for the key and 64 for the signature. Other lengths are
    // turned away before the file is opened.
    if (publicKey.size() != 32 || signature.size() != 64) {
        *error = bad;
        return false;
    }
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Could not read the downloaded update: %1").arg(file.errorString());
        return false;
    }
    const qint64 size = file.size();
    // The file is mapped instead of read into memory, since an archive may be up to 2 GiB. An
    // empty file has nothing to map, so a null pointer is a failure only when size is above 0.
    const uchar *data = size > 0 ? file.map(0, size) : nullptr;
    crypto::Library *library = crypto::Library::shared();
    const bool ok = library && (data || size == 0)
        && library->verifyEd25519(publicKey, signature,
            QByteArrayView(reinterpret_cast<const char *>(data), data ? size : 0));
    if (!ok)
        *error = bad;
    return ok;
}

// Runs on a pool thread, after verifySignature() has accepted the same archive. The staging folder
// must already exist, and on failure it is left for endSession() to remove.
bool UpdateInstaller::extract(const QString &archivePath, const QString &staging,
    const std::function<void(double)> &progress, QString *error)
{
    // Kept at 1 or more, so that an empty or missing file does not give unpack() a total of zero.
    const qint64 total = std::max<qint64>(1, QFileInfo(archivePath).size());
    archive::Library *library = archive::Library::shared();
    if (!library) {
        *error = QStringLiteral("Could not open the update archive: the unpacking library "
                                "could not be loaded.");
        return false;
    }
    if (!library->unpack(archivePath, staging, total, progress, error))
        return false;
    const QString root = QFileInfo(staging).canonicalFilePath();
    const QFileInfo program(root + QStringLiteral("/bin/kestrove"));
    // isFile() follows links, hence the separate link test: the program must be a real executable
    // file inside the release, not a pointer to something elsewhere.
    if (!program.isFile() || program.isSymLink() || !program.isExecutable()) {
        *error = QStringLiteral("The update archive does not hold bin/kestrove.");
        return false;
    }
    if (progress)
        progress(1.0);
    return true;
}

// ---- The installer ----

UpdateInstaller::UpdateInstaller(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.runningVersion.isEmpty())
        m_options.runningVersion = QCoreApplication::applicationVersion();
    if (m_options.publicKey.isEmpty())
        m_options.publicKey = builtInPublicKey();
    if (m_options.updatesDirectory.isEmpty())
        m_options.updatesDirectory = AppPaths::dataPath(QStringLiteral("Updates"));
    if (m_options.installDirectory.isEmpty())
        m_options.installDirectory
            = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    if (!m_options.defaults)
        m_options.defaults = &UserDefaults::shared();
    if (!m_options.relaunch) {
        m_options.relaunch
            = [](const QString &program, const QStringList &arguments, QString *error) {
                  if (!QProcess::startDetached(program, arguments, QDir::currentPath())) {
                      *error = QStringLiteral("Could not start the updated kestrove.");
                      return false;
                  }
                  // quit is queued rather than called, so that install() can return and finish its
                  // own bookkeeping before the event loop ends.
                  QMetaObject::invokeMethod(
                      QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
                  return true;
              };
    }
    m_scheduleTimer.setSingleShot(false);
    m_scheduleTimer.setInterval(m_options.automaticCheckIntervalMs);
    // The timer keeps ticking whatever the setting says, and the setting is read at each tick.
    // Turning automatic checks on or off thus needs no change to the timer, and a tick during a
    // running session does nothing.
    connect(&m_scheduleTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::idle && automaticallyChecksForUpdates())
            checkNow(false);
    });
}

UpdateInstaller::~UpdateInstaller()
{
    if (m_reply)
        m_reply->abort();
}

QByteArray UpdateInstaller::builtInPublicKey()
{
    return QByteArray::fromBase64(QByteArrayLiteral(KESTROVE_UPDATE_PUBLIC_KEY));
}

QString UpdateInstaller::releaseMarkerName()
{
    return QStringLiteral("kestrove-release");
}

bool UpdateInstaller::ensureUpdatesDirectory(QString *error)
{
    const QString dir = m_options.updatesDirectory;
    // mkpath() also succeeds for a folder that already exists, so the owner-only mode is applied
    // again on each call.
    if (!QDir().mkpath(dir) || !QFile::setPermissions(dir, kPrivateFolder)) {
        *error = QStringLiteral("Could not prepare the update folder %1.").arg(dir);
        return false;
    }
    return true;
}

// Deletes whatever earlier sessions left in the updates folder. It must run before a new download
// file or staging folder is created, as it would remove those too.
void UpdateInstaller::removeLeftovers()
{
    QDir dir(m_options.updatesDirectory);
    for (const QString &name :
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // The relaunch record is spared because the restarted program still has to read it in
        // start().
        if (name != kRelaunchRecord)
            removeTree(dir.filePath(name));
    }
}

bool UpdateInstaller::start(QString *error)
{
    // A repeated call succeeds without reading the record again or deleting files a running
    // session may be using.
    if (m_started)
        return true;
    if (!ensureUpdatesDirectory(error))
        return false;
    m_started = true;

    // A relaunch after an install leaves a record; the new program reports it.
    const QString record = QDir(m_options.updatesDirectory).filePath(kRelaunchRecord);
    QFile file(record);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
        file.close();
        // Removed as soon as it is read, whatever it holds, so one install is reported at most
        // once.
        QFile::remove(record);
        const QString installed = object.value(QStringLiteral("version")).toString();
        // The report is made only if the recorded version is the one now running. An unreadable
        // version gives an empty comparison, which is not equal to 0, so it is ignored as well.
        if (!installed.isEmpty()
            && appcast::compareVersions(installed, m_options.runningVersion) == 0) {
            QPointer<UpdateInstaller> self(this);
            // Queued so that the driver hears of it from the event loop, not from inside start().
            // The driver is looked up at that moment and may be null.
            QMetaObject::invokeMethod(
                this,
                [self] {
                    if (self && self->m_driver)
                        self->m_driver->showUpdateInstalledAndRelaunched(true, [] {});
                },
                Qt::QueuedConnection);
        }
    }
    removeLeftovers();
    if (m_options.automaticCheckIntervalMs > 0)
        m_scheduleTimer.start();
    return true;
}

bool UpdateInstaller::automaticallyChecksForUpdates() const
{
    return m_options.defaults->boolean(kAutomaticChecksKey, true);
}

void UpdateInstaller::setAutomaticallyChecksForUpdates(bool on)
{
    m_options.defaults->setValue(kAutomaticChecksKey, on);
}

void UpdateInstaller::resetUpdateCycleAfterShortDelay()
{
    if (!m_started || m_options.automaticCheckIntervalMs <= 0)
        return;
    // The next scheduled check reads the new feed a full interval from now.
    m_scheduleTimer.start();
}

void UpdateInstaller::checkForUpdates()
{
    // A request made while a session is under way is dropped without a message. That includes the
    // time spent waiting for the driver's answer to a found update.
    if (m_state != State::idle)
        return;
    checkNow(true);
}

QNetworkAccessManager &UpdateInstaller::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Redirects from HTTPS to HTTP are refused. The scheme checks elsewhere see only the first
        // address, so this policy is what keeps the rest of the chain encrypted.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return *m_network;
}

// Opens a session and requests the feed; feedFinished() carries on from there. A scheduled check
// ends quietly when something is wrong, while one the user asked for reports it through fail().
void UpdateInstaller::checkNow(bool userInitiated)
{
    // A new token makes callbacks still holding an earlier one do nothing.
    m_session = std::make_shared<int>(0);
    m_state = State::checking;
    if (userInitiated && m_driver)
        m_driver->showUserInitiatedUpdateCheck();
    const std::optional<QString> feed = m_feedURLProvider ? m_feedURLProvider() : std::nullopt;
    const QUrl url(feed.value_or(QString()), QUrl::StrictMode);
    if (!feed || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        if (userInitiated)
            fail(QStringLiteral("Enter a valid HTTPS appcast URL first."));
        else
            endSession();
        return;
    }
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.extraCertificateAuthorities.isEmpty())
        tls.addCaCertificates(m_options.extraCertificateAuthorities);
    request.setSslConfiguration(tls);
    m_reply = network().get(request);
    // Stops an oversized feed while it is still arriving. The abort makes the reply finish with an
    // error, which feedFinished() handles like other network errors.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > kMaxFeedBytes && m_reply)
            m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::finished, this,
        [this, userInitiated] { feedFinished(userInitiated); });
}

void UpdateInstaller::feedFinished(bool userInitiated)
{
    QNetworkReply *reply = m_reply;
    // Cleared first, so that endSession() does not abort and delete the reply still being read
    // here.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const auto fault = [&](const QString &message) {
        if (userInitiated)
            fail(message);
        else
            endSession();
    };
    if (reply->error() != QNetworkReply::NoError) {
        fault(QStringLiteral("Could not read the update feed: %1").arg(reply->errorString()));
        return;
    }
    // Reading one byte past the limit tells a feed of exactly 4 MiB, which is accepted, from a
    // longer one.
    const QByteArray body = reply->read(kMaxFeedBytes + 1);
    if (body.size() > kMaxFeedBytes) {
        fault(QStringLiteral("The update feed is too large."));
        return;
    }
    QString error;
    const auto items = appcast::parse(body, &error);
    if (!items) {
        fault(error);
        return;
    }
    const auto item = appcast::newestAbove(*items, m_options.runningVersion);
    if (!item) {
        // The session ends before the driver is told, so the installer is already idle if the
        // driver asks for another check from its callback.
        endSession();
        if (userInitiated && m_driver)
            m_driver->showUpdateNotFound(std::nullopt, [] {});
        return;
    }
    itemFound(*item);
}

void UpdateInstaller::itemFound(const AppcastItem &item)
{
    m_item = item;
    if (!m_driver) {
        endSession();
        return;
    }
    QPointer<UpdateInstaller> self(this);
    // A weak reference lets the reply outlive the session without keeping its token alive. Once
    // endSession() has replaced the token, a late answer has no effect.
    std::weak_ptr<int> session = m_session;
    m_driver->showUpdateFound({ item.version, item.shortVersionString, item.informationalUpdate },
        [self, session, item](UpdateChoice choice) {
            if (!self || session.expired() || self->m_session != session.lock())
                return;
            // An informational item has no download step, so even the install answer just ends its
            // session.
            if (choice == UpdateChoice::install && !item.informationalUpdate)
                self->startDownload(item);
            else
                self->endSession();
        });
}

void UpdateInstaller::startDownload(const AppcastItem &item)
{
    m_state = State::downloading;
    if (m_driver)
        m_driver->showDownloadInitiated();
    if (item.enclosureURL.scheme() != QStringLiteral("https")
        || item.enclosureURL.host().isEmpty()) {
        fail(QStringLiteral("The update archive is not offered over HTTPS."));
        return;
    }
    if (item.enclosureLength <= 0 || item.enclosureLength > kMaxArchiveBytes) {
        fail(QStringLiteral("The update archive’s length is not acceptable."));
        return;
    }
    QString error;
    if (!ensureUpdatesDirectory(&error)) {
        fail(error);
        return;
    }
    // Has to come before the new file is opened, because it empties the updates folder.
    removeLeftovers();
    const QString name
        = QStringLiteral("kestrove-%1.download").arg(QUuid::createUuid().toString(QUuid::Id128));
    m_download = std::make_unique<QFile>(QDir(m_options.updatesDirectory).filePath(name));
    // NewOnly refuses to open a file that already exists, and the owner-only mode applies from the
    // moment of creation.
    if (!m_download->open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
        fail(QStringLiteral("Could not store the update: %1").arg(m_download->errorString()));
        return;
    }
    m_received = 0;
    if (m_driver)
        m_driver->showDownloadDidReceiveExpectedContentLength(quint64(item.enclosureLength));
    QNetworkRequest request(item.enclosureURL);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_options.extraCertificateAuthorities.isEmpty())
        tls.addCaCertificates(m_options.extraCertificateAuthorities);
    request.setSslConfiguration(tls);
    m_reply = network().get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateInstaller::downloadData);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateInstaller::downloadFinished);
}

// Appends what has arrived to the download file and keeps the running total. On failure it ends
// the session, which clears m_reply and m_download; downloadFinished() relies on that to see that
// it must stop.
void UpdateInstaller::downloadData()
{
    if (!m_reply || !m_download || !m_item)
        return;
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    m_received += chunk.size();
    // Checked before writing, so the file never grows past the announced length: with 1000 bytes
    // announced and 900 received, a chunk of 200 makes 1100 and ends the download. A shorter file
    // is not caught here and goes on to the signature check.
    if (m_received > m_item->enclosureLength) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        // abort() emits finished at once, so the connections are cut first. Otherwise
        // downloadFinished() would run in the middle of this clean-up.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        fail(QStringLiteral("The update archive is longer than the feed says."));
        return;
    }
    // The message below is built before fail() runs, which matters because ending the session
    // destroys m_download.
    if (m_download->write(chunk) != chunk.size()) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        fail(QStringLiteral("Could not store the update: %1").arg(m_download->errorString()));
        return;
    }
    if (m_driver)
        m_driver->showDownloadDidReceiveData(quint64(chunk.size()));
}

void UpdateInstaller::downloadFinished()
{
    if (!m_reply)
        return;
    // Takes in bytes that arrived without a readyRead of their own. This call may itself fail and
    // end the session, so m_reply is read again afterwards, and a null there means m_download is
    // gone too.
    downloadData();
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("Could not download the update: %1").arg(reply->errorString()));
        return;
    }
    // QFile buffers its writes, so a full disk may show up only here. The worker opens the file by
    // name and needs all of it on disk.
    if (!m_download->flush()) {
        fail(QStringLiteral("Could not store the update: %1").arg(m_download->errorString()));
        return;
    }
    m_download->close();

    m_state = State::extracting;
    if (m_driver)
        m_driver->showDownloadDidStartExtractingUpdate();
    m_stagingDirectory
        = QDir(m_options.updatesDirectory)
              .filePath(QStringLiteral("staging-") + QUuid::createUuid().toString(QUuid::Id128));
    if (!QDir().mkpath(m_stagingDirectory)
        || !QFile::setPermissions(m_stagingDirectory, kPrivateFolder)) {
        fail(QStringLiteral("Could not prepare the update folder %1.").arg(m_stagingDirectory));
        return;
    }
    const QString archive = m_download->fileName();
    const QString staging = m_stagingDirectory;
    // The worker gets copies of these values, because endSession() can clear the members on this
    // object's thread while the worker is still busy.
    const QByteArray signature = m_item->edSignature;
    const QByteArray key = m_options.publicKey;
    QPointer<UpdateInstaller> self(this);
    std::weak_ptr<int> session = m_session;
    QThreadPool::globalInstance()->start([self, session, archive, staging, signature, key] {
        // Sends a function to the application's thread, where it runs only if the installer still
        // exists and the session is the same. The worker uses it for progress and for the final
        // result, so the driver is not called from the pool thread.
        auto post = [&](std::function<void()> fn) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, session, fn = std::move(fn)] {
                    if (self && !session.expired() && self->m_session == session.lock())
                        fn();
                },
                Qt::QueuedConnection);
        };
        QString error;
        // Nothing is unpacked before the signature holds.
        bool ok = verifySignature(archive, signature, key, &error);
        if (ok) {
            ok = extract(
                archive, staging,
                [&](double fraction) {
                    post([self, fraction] {
                        if (self->m_driver)
                            self->m_driver->showExtractionReceivedProgress(fraction);
                    });
                },
                &error);
        }
        // Posted on success and on failure alike; an empty error is what tells
        // extractionFinished() that the release is ready.
        post([self, error] { self->extractionFinished(error); });
    });
}

void UpdateInstaller::extractionFinished(const QString &error)
{
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    m_state = State::readyToInstall;
    if (!m_driver) {
        endSession();
        return;
    }
    QPointer<UpdateInstaller> self(this);
    std::weak_ptr<int> session = m_session;
    m_driver->showReadyToInstallAndRelaunch([self, session](UpdateChoice choice) {
        if (!self || session.expired() || self->m_session != session.lock())
            return;
        if (choice == UpdateChoice::install)
            self->install();
        else
            self->endSession();
    });
}

// Checks that the installed folder may be replaced, then swaps it by renames and relaunches. Until
// the first rename of the target nothing installed has been touched, so the refusals above it
// leave the old program as it was.
void UpdateInstaller::install()
{
    m_state = State::installing;
    if (m_driver)
        m_driver->showInstallingUpdate(false);
    const QString target = QDir::cleanPath(m_options.installDirectory);
    const QString marker = releaseMarkerName();
    // The default target is simply the folder above the program's own, which for /usr/bin would be
    // /usr. The marker file shows that the folder came from a release and can be replaced as a
    // whole.
    if (!QFileInfo(target + QLatin1Char('/') + marker).isFile()) {
        fail(QStringLiteral("This copy of kestrove was not installed from a release (no %1 in %2), "
                            "so it cannot replace itself.")
                 .arg(marker, target));
        return;
    }
    // Never swap a folder that holds the user's own files or anything that is not part
    // of the release being installed.
    for (const QString &own : { AppPaths::homeDir(), AppPaths::dataDir(), AppPaths::configDir(),
             QDir::cleanPath(m_options.updatesDirectory) }) {
        const QString cleaned = QDir::cleanPath(own);
        // The added slash limits the match to real subfolders: /opt/kestrove does not match
        // /opt/kestrove-data. The root folder needs its own test, since its prefix would become
        // "//" and match nothing.
        if (cleaned == target || cleaned.startsWith(target + QLatin1Char('/'))
            || target == QStringLiteral("/")) {
            fail(QStringLiteral(
                "The install folder %1 holds your own files, so kestrove cannot replace it.")
                     .arg(target));
            return;
        }
    }
    const QStringList staged
        = QDir(m_stagingDirectory)
              .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : QDir(target).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // The old folder is deleted whole after the swap, so one extra entry, such as a notes.txt
        // the user put there, stops the install.
        if (name != marker && !staged.contains(name)) {
            fail(QStringLiteral("The install folder %1 holds %2, which is not part of kestrove.")
                     .arg(target, name));
            return;
        }
    }
    // A release unpacked without the marker gets a copy of the current one. Without it the next
    // update would refuse to replace this folder.
    if (!QFileInfo(m_stagingDirectory + QLatin1Char('/') + marker).exists()
        && !QFile::copy(
            target + QLatin1Char('/') + marker, m_stagingDirectory + QLatin1Char('/') + marker)) {
        fail(QStringLiteral("Could not prepare the update."));
        return;
    }

    // Renames within the install folder's parent, so that each step is atomic.
    const QString parent = QFileInfo(target).path();
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString incoming = parent + QStringLiteral("/.kestrove-new-") + suffix;
    const QString outgoing = parent + QStringLiteral("/.kestrove-old-") + suffix;
    QString error;
    if (::rename(QFile::encodeName(m_stagingDirectory).constData(),
            QFile::encodeName(incoming).constData())
        != 0) {
        // rename() cannot cross file systems and reports EXDEV when the updates folder lies on
        // another one; only then is the tree copied. Other errors skip the copy and leave `error`
        // empty, which selects the general message.
        if (errno != EXDEV || !copyTree(m_stagingDirectory, incoming, &error)) {
            removeTree(incoming);
            fail(error.isEmpty()
                    ? QStringLiteral("Could not move the update next to %1.").arg(target)
                    : error);
            return;
        }
    }
    // The staging folder was made owner-only and a rename keeps that mode. Taking over the
    // installed folder's mode lets other users of a shared install still enter it.
    QFile::setPermissions(incoming, QFileInfo(target).permissions());
    if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(outgoing).constData())
        != 0) {
        removeTree(incoming);
        fail(QStringLiteral("Could not replace %1: %2")
                 .arg(target, QString::fromLocal8Bit(strerror(errno))));
        return;
    }
    if (::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(target).constData())
        != 0) {
        // Saved first, because the rename that puts the old folder back can overwrite errno.
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::rename(QFile::encodeName(outgoing).constData(), QFile::encodeName(target).constData());
        removeTree(incoming);
        fail(QStringLiteral("Could not replace %1: %2").arg(target, why));
        return;
    }
    // Deleted only once the new folder is in place, since until then it is the copy to go back to.
    removeTree(outgoing);

    // The new program tells its user that it was installed and relaunched.
    const QString record = QDir(m_options.updatesDirectory).filePath(kRelaunchRecord);
    QFile file(record);
    // Written after the swap, so the record stands for a completed install. If it cannot be
    // written, the install still counts and the next start simply has nothing to report.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivateFile)) {
        file.write(QJsonDocument(
            QJsonObject { { QStringLiteral("version"), m_item ? m_item->version : QString() } })
                       .toJson(QJsonDocument::Compact));
        file.close();
    }
    if (m_download)
        QFile::remove(m_download->fileName());
    // The staged release has been put in place, so a later endSession() has no staging folder to
    // remove.
    m_stagingDirectory.clear();
    // The first argument is the program's own name, which the relaunch supplies itself; the rest
    // go to the new program unchanged.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!m_options.relaunch(target + QStringLiteral("/bin/kestrove"), arguments, &error)) {
        // The new release stays installed even if it could not be started. Dropping the record
        // keeps a later start by hand from being announced as a relaunch.
        QFile::remove(record);
        fail(error);
        return;
    }
    m_state = State::idle;
}

// The session is closed before the driver is told, so a driver that retries from its callback
// finds the installer idle. `error` must not refer to a member that endSession() clears.
void UpdateInstaller::fail(const QString &error)
{
    endSession();
    if (m_driver)
        m_driver->showUpdaterError(error, [] {});
}

// The common way back to idle, also safe to call when nothing was started: each resource is
// released only if it exists.
void UpdateInstaller::endSession()
{
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        // Disconnecting first keeps the finished signal that abort() emits from re-entering the
        // feed or download handlers.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_download) {
        m_download->close();
        QFile::remove(m_download->fileName());
        m_download.reset();
    }
    if (!m_stagingDirectory.isEmpty()) {
        removeTree(m_stagingDirectory);
        m_stagingDirectory.clear();
    }
    m_item.reset();
    // Replacing the token expires the weak references held by pending driver replies and worker
    // posts, so they cannot act on the next session.
    m_session = std::make_shared<int>(0);
    m_state = State::idle;
}

} // namespace kestrove::platform
