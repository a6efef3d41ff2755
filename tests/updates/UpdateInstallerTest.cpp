// The real updater against a loopback HTTPS feed whose certificate authority only this
// test trusts: signed archives are verified, staged, swapped in and relaunched; anything
// else fails without touching the install folder.

#include "updates/UpdateController.h"

#include "platform/DesktopWords.h"
#include "platform/UpdateInstaller.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThreadPool>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <memory>

namespace kestrove::updates {
namespace {

using kestrove::testing::readFile;
using kestrove::testing::waitUntil;
using kestrove::testing::writeFile;
using model::HostUpdatePhase;

// Runs openssl inside dir, so the short file names in the arguments resolve there. A run that does
// not finish within 20 seconds or exits with an error gives false.
bool run(const QStringList &arguments, const QString &dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

// A certificate authority and a server certificate for 127.0.0.1, made for this test.
struct TestCertificates
{
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey key;

    // The order matters: the extension file and the authority must exist before the server's
    // request can be signed, and the files are loaded only after that.
    static TestCertificates make(const QString &dir)
    {
        writeFile(dir + QStringLiteral("/ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
        const QString ec = QStringLiteral("ec_paramgen_curve:prime256v1");
        EXPECT_TRUE(
            run({ "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "ca.key",
                    "-out", "ca.pem", "-days", "1", "-subj", "/CN=kestrove test authority" },
                dir));
        EXPECT_TRUE(run({ "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", "server.key",
                            "-out", "server.csr", "-subj", "/CN=127.0.0.1" },
            dir));
        EXPECT_TRUE(
            run({ "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "1", "-extfile", "ext.cnf" },
                dir));
        TestCertificates c;
        // fromPath returns a list. Taking value(0) gives a null certificate when the file is
        // missing, where indexing an empty list would be out of bounds.
        c.authority = QSslCertificate::fromPath(dir + QStringLiteral("/ca.pem")).value(0);
        c.server = QSslCertificate::fromPath(dir + QStringLiteral("/server.pem")).value(0);
        // The algorithm is not detected from the file; it has to match the "ec" key made above.
        c.key = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
        return c;
    }
};

// Serves fixed bodies by path over HTTPS on 127.0.0.1.
class FeedServer : public QObject
{
public:
    explicit FeedServer(const TestCertificates &certificates)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificates.server);
        tls.setPrivateKey(certificates.key);
        // The server asks clients for no certificate. The client's own check of the server is not
        // affected by this.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(tls);
        // The signal comes once a connection is in the queue, which for a QSslServer is after the
        // handshake. The loop empties the queue, as one signal may find several connections
        // waiting.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The sockets belong to this object from here on and live until it is destroyed.
                socket->setParent(this);
                // A request can arrive in several reads. The shared buffer collects them across
                // calls of the slot and goes away with the connection.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    // Nothing is answered before the blank line that ends the headers. No request
                    // body is expected.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // "GET /feed.xml HTTP/1.1" splits into three parts, of which number 1 is the
                    // path. A malformed line gives an empty path and so a 404.
                    const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QString path = QString::fromLatin1(line.value(1));
                    requested << path;
                    const bool found = bodies.contains(path);
                    const QByteArray body = bodies.value(path, QByteArrayLiteral("not found"));
                    socket->write(
                        QByteArray(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n")
                        + "Content-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n");
                    // In pieces, so that the download reports progress more than once.
                    for (qsizetype at = 0; at < body.size(); at += 4096)
                        socket->write(body.mid(at, 4096));
                    // Closes only after the queued pieces have been written, so the body arrives
                    // whole, and the close matches the header sent above.
                    socket->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free one, so parallel runs do not collide. url() reads the
        // chosen port back.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Looked up on each request, so a test may replace a body while the server is running.
    QMap<QString, QByteArray> bodies;
    // Includes paths that were answered with 404. Tests use it to prove that something was not
    // fetched.
    QStringList requested;

private:
    QSslServer m_server;
};

// An Ed25519 pair made afresh for each test. The updater gets only publicKey, while the private
// half signs the archives.
struct KeyPair
{
    // The shared pointer carries EVP_PKEY_free as its deleter, so a KeyPair can be copied and
    // assigned and the key is still freed just once.
    std::shared_ptr<EVP_PKEY> key;
    QByteArray publicKey;

    static KeyPair make()
    {
        EVP_PKEY *raw = nullptr;
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &raw);
        EVP_PKEY_CTX_free(context);
        KeyPair pair;
        pair.key.reset(raw, EVP_PKEY_free);
        // Passed in as the room available and set to the bytes written; a raw Ed25519 public key
        // takes exactly 32.
        size_t length = 32;
        pair.publicKey.resize(32);
        EVP_PKEY_get_raw_public_key(
            raw, reinterpret_cast<unsigned char *>(pair.publicKey.data()), &length);
        return pair;
    }

    QByteArray sign(const QByteArray &data) const
    {
        QByteArray signature(64, '\0');
        size_t length = 64;
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        // No digest is named, because Ed25519 does its own hashing. For the same reason the data
        // goes in as one piece in a single call, without update steps.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
            reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }
};

// One member of a test archive. The data counts only for regular files and the link only for
// symbolic links.
struct Entry
{
    QString path;
    QByteArray data;
    int mode = 0644;
    mode_t type = AE_IFREG;
    QString link;
};

// Packs the entries in memory in the order given, without checking paths or types, so it can also
// build the archives that the updater has to refuse.
QByteArray tarGz(const QList<Entry> &entries)
{
    // The 4 MiB here (1 << 22) are the upper limit for the packed archive; used tells how much of
    // it was filled.
    QByteArray out(1 << 22, '\0');
    size_t used = 0;
    struct archive *a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), size_t(out.size()), &used);
    for (const Entry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.toUtf8().constData());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, mode_t(e.mode));
        // Folders, links and special files carry no content, so their header must announce 0
        // bytes.
        archive_entry_set_size(entry, e.type == AE_IFREG ? e.data.size() : 0);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.link.toUtf8().constData());
        // The header goes first, since it announces how many bytes of data follow.
        archive_write_header(a, entry);
        if (e.type == AE_IFREG)
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing flushes what gzip still holds back. The value in used is final only after this, so
    // the buffer is cut afterwards.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(qsizetype(used));
    return out;
}

// A release: the program, a marker and enough data to take several reads.
QList<Entry> release(const QByteArray &program)
{
    // The multiplication scatters the numbers: i = 1 gives 7919, i = 13 gives 102947 - 100003 =
    // 2944. Plain repetition would shrink to almost nothing under gzip, and the download would
    // then have too few pieces to show progress.
    QByteArray filler;
    for (int i = 0; i < 20000; ++i)
        filler += QByteArray::number(i * 7919 % 100003) + ' ';
    // The position counts: the program is entry 1, which the test for a missing program removes by
    // index. The link "lib" points to "share" inside the release and so has to be accepted.
    return { { QStringLiteral("bin/"), {}, 0755, AE_IFDIR },
        { QStringLiteral("bin/kestrove"), program, 0755 },
        { QStringLiteral("kestrove-release"), "99.0.0\n" },
        { QStringLiteral("share/kestrove/data.txt"), filler },
        { QStringLiteral("lib"), {}, 0755, AE_IFLNK, QStringLiteral("share") } };
}

class UpdateInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        m_certificates = TestCertificates::make(m_root.path());
        m_server = std::make_unique<FeedServer>(m_certificates);
        m_keys = KeyPair::make();
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        // The extra "opt" level gives the install folder a parent of its own, which a test lists
        // to find anything the swap left behind.
        m_install = m_root.filePath(QStringLiteral("opt/kestrove"));
        writeFile(m_install + QStringLiteral("/bin/kestrove"), "old program\n");
        // Done after the write, because these permissions make the file readable and executable
        // but no longer writable.
        QFile::setPermissions(m_install + QStringLiteral("/bin/kestrove"),
            QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Marks the folder as an installed release. Without it the updater refuses to replace the
        // folder.
        writeFile(m_install + QStringLiteral("/kestrove-release"), "1.0.0\n");
        m_updates = m_root.filePath(QStringLiteral("data/Updates"));
    }

    void TearDown() override
    {
        // The controller goes first so that no new work starts, then running pool jobs finish,
        // then the events they posted are delivered. This all happens while the server and the
        // temporary folder still exist.
        m_controller.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Publishes `archive` as version 99.0.0, signed with `signature` (the archive's own
    // signature when empty).
    void publish(const QByteArray &archive, QByteArray signature = {},
        const QString &scheme = QStringLiteral("https"))
    {
        if (signature.isEmpty())
            signature = m_keys.sign(archive);
        m_server->bodies.insert(QStringLiteral("/kestrove-99.0.0.tar.gz"), archive);
        QString url = m_server->url(QStringLiteral("/kestrove-99.0.0.tar.gz"));
        // Swaps the first five characters, "https", for the given scheme and leaves host, port and
        // path as they are.
        if (scheme != QStringLiteral("https"))
            url.replace(0, 5, scheme);
        // The older 0.9.0 item stands first, so the updater has to compare versions and cannot
        // simply take the first one. Both items share address, length and signature.
        const QString feed = QStringLiteral(
            "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
            "xmlns:kestrove=\"urn:kestrove:appcast:1\"><channel>"
            "<title>kestrove</title>"
            "<item><title>old</title><kestrove:version>0.9.0</kestrove:version>"
            "<enclosure url=\"%1\" length=\"%2\" type=\"application/octet-stream\"/>"
            "<kestrove:edSignature>%3</kestrove:edSignature></item>"
            "<item><title>99</title><kestrove:version>99.0.0</kestrove:version>"
            "<kestrove:shortVersionString>99.0</kestrove:shortVersionString>"
            "<enclosure url=\"%1\" length=\"%2\" type=\"application/octet-stream\"/>"
            "<kestrove:edSignature>%3</kestrove:edSignature></item>"
            "</channel></rss>\n")
                                 .arg(url)
                                 .arg(archive.size())
                                 .arg(QString::fromLatin1(signature.toBase64()));
        m_server->bodies.insert(QStringLiteral("/feed.xml"), feed.toUtf8());
    }

    // Builds the real updater and controller on the fixture's folders. The interval of 0 suits
    // tests that ask for the check themselves; the test of scheduled checks passes 20 ms. The feed
    // has to be published before a check runs.
    UpdateController &start(int automaticCheckIntervalMs = 0)
    {
        platform::UpdateInstaller::Options io;
        io.runningVersion = QStringLiteral("1.0.0");
        io.publicKey = m_keys.publicKey;
        io.updatesDirectory = m_updates;
        io.installDirectory = m_install;
        // The system does not know the test's authority, so without this the connection to the
        // feed server would be refused.
        io.extraCertificateAuthorities = { m_certificates.authority };
        io.defaults = m_defaults.get();
        io.automaticCheckIntervalMs = automaticCheckIntervalMs;
        // Records the program and its arguments in place of starting anything. Returning true
        // reports a successful relaunch.
        io.relaunch = [this](const QString &program, const QStringList &arguments, QString *) {
            m_relaunched << program;
            m_relaunchArguments = arguments;
            return true;
        };
        UpdateController::Options co;
        auto installer = std::make_unique<platform::UpdateInstaller>(io);
        // Taken before the ownership moves on. It is valid only as long as m_controller lives.
        m_installer = installer.get();
        co.framework = std::move(installer);
        co.defaults = m_defaults.get();
        co.defaultFeedURL = m_server->url(QStringLiteral("/feed.xml"));
        m_controller = std::make_unique<UpdateController>(std::move(co));
        m_controller->setStatusChanged([this](const model::RemoteHostUpdateStatus &status) {
            // Repeated statuses of one phase, such as the many during a download, are stored once,
            // so the list can be compared as a plain sequence.
            if (m_phases.isEmpty() || m_phases.last() != model::rawValue(status.phase))
                m_phases << model::rawValue(status.phase);
            if (status.phase == HostUpdatePhase::downloading && status.progress)
                m_downloadProgress << *status.progress;
        });
        return *m_controller;
    }

    // Waits up to 20 seconds for any final state: a relaunch, a failure or up to date. True does
    // not mean success, so the test has to check which of them it was.
    bool settled()
    {
        return waitUntil(
            [this] {
                const auto phase = m_controller->remoteStatus().phase;
                return !m_relaunched.isEmpty() || phase == HostUpdatePhase::failed
                    || phase == HostUpdatePhase::upToDate;
            },
            20000);
    }

    QStringList updatesFolder() const
    {
        // Hidden entries are listed too, so that temporary files with a leading dot do not go
        // unnoticed.
        return QDir(m_updates).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_root;
    TestCertificates m_certificates;
    std::unique_ptr<FeedServer> m_server;
    KeyPair m_keys;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    QString m_install;
    QString m_updates;
    std::unique_ptr<UpdateController> m_controller;
    platform::UpdateInstaller *m_installer = nullptr;
    QStringList m_phases;
    QList<double> m_downloadProgress;
    QStringList m_relaunched;
    QStringList m_relaunchArguments;
};

TEST_F(UpdateInstallerTest, ASignedReleaseIsVerifiedStagedSwappedAndRelaunched)
{
    publish(tarGz(release("new program\n")));
    UpdateController &c = start();
    c.requestUpdate();
    ASSERT_TRUE(settled()) << m_phases.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(m_relaunched.size(), 1) << c.remoteStatus().message.toStdString();

    // No waiting or ready phase appears, because nothing reports active work and the install goes
    // ahead without a question.
    EXPECT_EQ(m_phases,
        (QStringList { "checking", "available", "downloading", "extracting", "installing" }));
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Relaunching kestrove"));
    // This is the short version from the feed, not the full 99.0.0 that is used for comparing.
    EXPECT_EQ(c.remoteStatus().availableVersion, std::optional<QString>(QStringLiteral("99.0")));
    ASSERT_FALSE(m_downloadProgress.isEmpty());
    EXPECT_DOUBLE_EQ(m_downloadProgress.last(), 1.0);
    EXPECT_EQ(m_relaunched.first(), m_install + QStringLiteral("/bin/kestrove"));
    // The new program gets the arguments of the running one, without the program name in front.
    EXPECT_EQ(m_relaunchArguments, QCoreApplication::arguments().mid(1));
    EXPECT_EQ(readFile(m_install + QStringLiteral("/bin/kestrove")), QByteArray("new program\n"));
    EXPECT_TRUE(QFileInfo(m_install + QStringLiteral("/lib")).isSymLink());
    // The swap may leave no backup or staging folder beside the installed one.
    EXPECT_EQ(QDir(m_root.filePath(QStringLiteral("opt")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("kestrove") });
    // The download and the unpacked files are gone. What remains is the note that the relaunched
    // program reads further down.
    EXPECT_EQ(updatesFolder(), QStringList { QStringLiteral("relaunch.json") });
    EXPECT_EQ(kestrove::testing::fileMode(m_updates), 0700);

    // The new program reports that it was installed and relaunched.
    m_controller.reset();
    platform::UpdateInstaller::Options io;
    // Plays the new program: the same updates folder, but running as 99.0.0, which is how it can
    // tell that the update took effect.
    io.runningVersion = QStringLiteral("99.0.0");
    io.updatesDirectory = m_updates;
    io.defaults = m_defaults.get();
    io.automaticCheckIntervalMs = 0;
    UpdateController::Options co;
    co.framework = std::make_unique<platform::UpdateInstaller>(io);
    co.defaults = m_defaults.get();
    UpdateController relaunched(std::move(co));
    ASSERT_TRUE(waitUntil(
        [&] { return relaunched.remoteStatus().label == QStringLiteral("Update installed"); }));
    EXPECT_EQ(relaunched.remoteStatus().message,
        QStringLiteral("kestrove has been updated and relaunched."));
    // The note is removed once it has been reported, so a further start has nothing left to
    // announce.
    EXPECT_TRUE(updatesFolder().isEmpty());
}

TEST_F(UpdateInstallerTest, BadArchivesFailAndLeaveTheInstallFolderAlone)
{
    const QByteArray good = tarGz(release("new program\n"));
    QByteArray changed = good;
    // Flips a single bit in the middle of the archive. Its size stays the same, so only the
    // signature can give the change away.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
    QList<Entry> escaping = release("new program\n");
    escaping.append({ QStringLiteral("../x"), "outside\n" });
    QList<Entry> leavingLink = release("new program\n");
    // From inside "share", the first ".." reaches the release folder and the next two lead out of
    // it.
    leavingLink.append(
        { QStringLiteral("share/up"), {}, 0755, AE_IFLNK, QStringLiteral("../../..") });
    QList<Entry> device = release("new program\n");
    // A named pipe is neither a file, a folder nor a link, so it stands for the special files that
    // must be refused.
    device.append({ QStringLiteral("fifo"), {}, 0644, AE_IFIFO });
    QList<Entry> noProgram = release("new program\n");
    // Entry 1 of release() is bin/kestrove.
    noProgram.removeAt(1);

    struct Row
    {
        const char *name;
        QByteArray archive;
        QByteArray signature;
        QString scheme;
        const char *message;
    };
    // Only the first row brings a signature, made for the unchanged archive. The others leave it
    // empty, so publish() signs them correctly and the failure has to come from the contents or
    // the address, not from the signature.
    const QList<Row> rows = {
        { "one changed byte", changed, m_keys.sign(good), "https", "signature is not valid" },
        { "\"..\" in a path", tarGz(escaping), {}, "https", "unsafe path: ../x" },
        { "a link out", tarGz(leavingLink), {}, "https", "link that leaves it" },
        { "a special file", tarGz(device), {}, "https", "device or special file" },
        { "no program", tarGz(noProgram), {}, "https", "does not hold bin/kestrove" },
        { "plain HTTP", good, {}, "http", "not offered over HTTPS" },
    };
    for (const Row &row : rows) {
        // The list belongs to the fixture and would otherwise still hold the phases of the
        // previous row.
        m_phases.clear();
        publish(row.archive, row.signature, row.scheme);
        UpdateController &c = start();
        c.requestUpdate();
        ASSERT_TRUE(settled()) << row.name;
        EXPECT_EQ(c.remoteStatus().label, QStringLiteral("Update failed")) << row.name;
        EXPECT_TRUE(c.remoteStatus().message.contains(QString::fromLatin1(row.message)))
            << row.name << ": " << c.remoteStatus().message.toStdString();
        EXPECT_TRUE(m_relaunched.isEmpty()) << row.name;
        EXPECT_EQ(
            readFile(m_install + QStringLiteral("/bin/kestrove")), QByteArray("old program\n"))
            << row.name;
        EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("x")))) << row.name;
        // A refused archive must not stay behind, neither as a download nor half unpacked.
        EXPECT_TRUE(updatesFolder().isEmpty())
            << row.name << updatesFolder().join(' ').toStdString();
        // The authorisation went with the failure: a scheduled find is not installed.
        EXPECT_EQ(m_phases.last(), QStringLiteral("failed"));
        // start() builds the new controller before its assignment would destroy the old one.
        // Resetting here keeps two updaters from sharing the same folder.
        m_controller.reset();
    }
}

TEST_F(UpdateInstallerTest, OnlyAReleaseFolderOfOurOwnIsReplaced)
{
    publish(tarGz(release("new program\n")));
    // A file that no release put there: replacing the folder would delete it, so the update has to
    // stop and name the file.
    writeFile(m_install + QStringLiteral("/notes.txt"), "mine\n");
    UpdateController &c = start();
    c.requestUpdate();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(c.remoteStatus().message.contains(QStringLiteral("notes.txt")))
        << c.remoteStatus().message.toStdString();
    QFile::remove(m_install + QStringLiteral("/notes.txt"));
    // With the foreign file gone as well, the missing marker is the only reason left for the
    // second refusal.
    QFile::remove(m_install + QStringLiteral("/kestrove-release"));
    m_controller.reset();
    UpdateController &again = start();
    again.requestUpdate();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(
        again.remoteStatus().message.contains(QStringLiteral("not installed from a release")));
    EXPECT_EQ(readFile(m_install + QStringLiteral("/bin/kestrove")), QByteArray("old program\n"));
    EXPECT_TRUE(m_relaunched.isEmpty());
}

// Also: the window's start sends nothing, so the installer sets up no network access until
// the first check.
TEST_F(UpdateInstallerTest, NothingNewerIsUpToDate)
{
    publish(tarGz(release("new program\n")));
    QByteArray feed = m_server->bodies.value(QStringLiteral("/feed.xml"));
    // The offered version now equals the running 1.0.0, and equal is not newer. The replacement
    // also changes the archive's address in the feed, which does no harm because nothing is
    // downloaded here.
    feed.replace("99.0.0", "1.0.0");
    m_server->bodies.insert(QStringLiteral("/feed.xml"), feed);
    UpdateController &c = start();
    // The network manager is a child object of the installer, so looking for it shows whether it
    // exists yet. After the request below it does.
    EXPECT_EQ(m_installer->findChild<QNetworkAccessManager *>(), nullptr);
    c.requestUpdate();
    ASSERT_TRUE(settled());
    EXPECT_NE(m_installer->findChild<QNetworkAccessManager *>(), nullptr);
    EXPECT_EQ(c.remoteStatus().phase, HostUpdatePhase::upToDate);
    EXPECT_EQ(c.remoteStatus().message,
        kestrove::platform::DesktopWords::say(
            QStringLiteral("This Mac already has the newest signed release.")));
}

TEST_F(UpdateInstallerTest, ScheduledChecksFindButNeverInstall)
{
    publish(tarGz(release("new program\n")));
    UpdateController &c = start(/*automaticCheckIntervalMs=*/20);
    EXPECT_TRUE(c.automaticChecksEnabled());
    // No request is made: the 20 ms schedule alone has to lead to the find.
    ASSERT_TRUE(waitUntil([&] { return c.remoteStatus().phase == HostUpdatePhase::available; }));
    EXPECT_EQ(c.remoteStatus().message, QStringLiteral("A signed update is ready to install."));
    EXPECT_EQ(c.remoteStatus().label, QStringLiteral("kestrove 99.0 available"));
    // A scheduled check reads the feed and stops there; the archive must not be downloaded.
    EXPECT_FALSE(m_server->requested.contains(QStringLiteral("/kestrove-99.0.0.tar.gz")));
    c.setAutomaticChecksEnabled(false);
    EXPECT_FALSE(c.automaticChecksEnabled());
}

TEST(UpdateArchiveTest, AnArchivePackedFromAnInstallFolderUnpacks)
{
    QTemporaryDir dir;
    const QString tree = dir.filePath(QStringLiteral("tree"));
    writeFile(tree + QStringLiteral("/bin/kestrove"), "program\n");
    QFile::setPermissions(
        tree + QStringLiteral("/bin/kestrove"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    writeFile(tree + QStringLiteral("/kestrove-release"), "2.0.0\n");
    const QString archive = dir.filePath(QStringLiteral("release.tar.gz"));
    QProcess tar;
    // Packing "." gives member names that begin with "./", unlike those from tarGz(). The unpacker
    // has to accept them and still find bin/kestrove.
    tar.start(QStringLiteral("tar"), { "-C", tree, "-czf", archive, "." });
    ASSERT_TRUE(tar.waitForFinished(20000));
    ASSERT_EQ(tar.exitCode(), 0);
    const QString staging = dir.filePath(QStringLiteral("staging"));
    // The folder is made here, before extract() is asked to unpack into it.
    QDir().mkpath(staging);
    QString error;
    QList<double> progress;
    EXPECT_TRUE(platform::UpdateInstaller::extract(
        archive, staging, [&](double p) { progress << p; }, &error))
        << error.toStdString();
    EXPECT_EQ(readFile(staging + QStringLiteral("/bin/kestrove")), QByteArray("program\n"));
    ASSERT_FALSE(progress.isEmpty());
    // The last report must be exactly 1.0, so that a progress bar ends full.
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
}

TEST(AppcastTest, VersionsCompareAsDottedNumbers)
{
    using platform::appcast::compareVersions;
    // The parts compare as numbers, 10 against 9. As text, "1.10" would come before "1.9".
    EXPECT_EQ(compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 1);
    // Missing parts count as 0, so both sides are 2.0.0.
    EXPECT_EQ(compareVersions(QStringLiteral("2.0"), QStringLiteral("2.0.0")), 0);
    EXPECT_EQ(compareVersions(QStringLiteral("0.9.9"), QStringLiteral("1")), -1);
    // A part that is not a number gives no result at all, so the caller cannot mistake it for
    // older, equal or newer.
    EXPECT_FALSE(compareVersions(QStringLiteral("1.x"), QStringLiteral("1")).has_value());
}

} // namespace
} // namespace kestrove::updates
