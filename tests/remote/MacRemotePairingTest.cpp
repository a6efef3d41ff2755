// Pairing links as a client reads them, and the saved pairing in the Secret Service with
// its private stand-in file.

#include "remote/MacRemotePairing.h"

#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrove::remote {
namespace {

using Error = MacRemotePairingError;

const QString kZeroKey = QString::fromLatin1(
    QByteArray(32, '\0').toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
// Both keys are 32 bytes, the one length the cases below accept. Encoded without padding that
// makes 43 characters: ten groups of three bytes give 40, and the last two bytes give 3 more.
const QString kKey = QString::fromLatin1(
    QByteArray(32, '\x5a')
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
// Exactly 16 characters, the shortest pair id the cases let through: 15 is refused below, and so
// is 65 at the other end.
const QString kPair = QStringLiteral("abcdefghijklmnop");

// The query is appended as it stands, so callers must percent-escape values themselves. That lets
// a case choose between a raw and an escaped character.
QString link(const QString &query)
{
    return QStringLiteral("kestrove://pair?") + query;
}

// Fills "{1}" and "{2}" by plain replacement (the links hold percent-escapes of their own).
QString fill(QString text, const QString &first, const QString &second = {})
{
    // The second replacement also scans the text the first one put in, so a first value must not
    // contain "{2}". A template without "{2}" is unaffected by the empty default.
    return text.replace(QStringLiteral("{1}"), first).replace(QStringLiteral("{2}"), second);
}

struct ParseCase
{
    // Printed with each failed check, since all cases share one loop and a line number would not
    // tell them apart.
    const char *name;
    QString text;
    // Empty means the link must parse; otherwise parsing must fail with exactly this error.
    std::optional<Error> error;
};

TEST(MacRemotePairingParse, EdgeCases)
{
    // Only the query part, so that the first cases can put their own scheme and host part in front
    // of it.
    const QString ok
        = fill(QStringLiteral("host=studio.local&port=7420&key={1}&pair={2}"), kKey, kPair);
    // With padding, 31, 32 and 33 bytes all encode to 44 characters. The length of the text
    // therefore cannot tell these keys from a good one; only the decoded size can.
    const QString key31 = QString::fromLatin1(QByteArray(31, 'k').toBase64());
    const QString key33 = QString::fromLatin1(QByteArray(33, 'k').toBase64());
    // Apart from the cases that test the link as a whole, a refused case has one bad or missing
    // item among good ones, so the expected error points at that item. Limits are tried on both
    // sides: port 65535 passes and 65536 fails, a pair of 64 characters passes and one of 65
    // fails. For the size limit, the fixed text takes 40 characters and the key 43, so 8049
    // letters of name give 8132, just under 8192, while 8192 letters give 8275. Pair and relay may
    // be left out, but an empty pair is an error and an empty relay is not.
    const ParseCase cases[] = {
        { "capitals", QStringLiteral("KESTROVE://PAIR?") + ok, std::nullopt },
        { "other scheme", QStringLiteral("lumtrace://pair?") + ok, std::nullopt },
        { "wrong scheme", QStringLiteral("https://pair?") + ok, Error::invalidLink },
        { "wrong host part", QStringLiteral("kestrove://peer?") + ok, Error::invalidLink },
        { "not a link", QStringLiteral("hello"), Error::invalidLink },
        { "empty", QString(), Error::invalidLink },
        { "repeated item", link(ok + QStringLiteral("&port=1")), Error::invalidLink },
        { "no host", link(fill(QStringLiteral("port=1&key={1}&pair={2}"), kKey, kPair)),
            Error::missingHost },
        { "blank host", link(fill(QStringLiteral("host=%20%20&port=1&key={1}"), kKey)),
            Error::missingHost },
        { "host without value", link(fill(QStringLiteral("host&port=1&key={1}"), kKey)),
            Error::missingHost },
        { "port 0", link(fill(QStringLiteral("host=h&port=0&key={1}"), kKey)), Error::invalidPort },
        { "port 65536", link(fill(QStringLiteral("host=h&port=65536&key={1}"), kKey)),
            Error::invalidPort },
        { "negative port", link(fill(QStringLiteral("host=h&port=-5&key={1}"), kKey)),
            Error::invalidPort },
        { "space before port", link(fill(QStringLiteral("host=h&port=%201&key={1}"), kKey)),
            Error::invalidPort },
        { "no port", link(fill(QStringLiteral("host=h&key={1}"), kKey)), Error::invalidPort },
        { "plus port", link(fill(QStringLiteral("host=h&port=%2B80&key={1}"), kKey)),
            std::nullopt },
        { "port 65535", link(fill(QStringLiteral("host=h&port=65535&key={1}"), kKey)),
            std::nullopt },
        { "no key", link(QStringLiteral("host=h&port=1")), Error::invalidKey },
        { "31-byte key", link(fill(QStringLiteral("host=h&port=1&key={1}"), key31)),
            Error::invalidKey },
        { "33-byte key", link(fill(QStringLiteral("host=h&port=1&key={1}"), key33)),
            Error::invalidKey },
        { "key with line break", link(fill(QStringLiteral("host=h&port=1&key=%0A{1}"), kKey)),
            Error::invalidKey },
        { "key with space", link(fill(QStringLiteral("host=h&port=1&key=%20{1}"), kKey)),
            Error::invalidKey },
        { "padded key", link(fill(QStringLiteral("host=h&port=1&key={1}%3D"), kKey)),
            std::nullopt },
        { "standard key",
            link(QStringLiteral("host=h&port=1&key=")
                + QString::fromLatin1(QByteArray(32, '\x5a').toBase64())
                      .replace(QStringLiteral("+"), QStringLiteral("%2B"))),
            std::nullopt },
        { "empty pair", link(fill(QStringLiteral("host=h&port=1&key={1}&pair="), kKey)),
            Error::invalidPairID },
        { "15-char pair",
            link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}"), kKey, QString(15, u'a'))),
            Error::invalidPairID },
        { "pair with plus",
            link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}"), kKey,
                QString(20, u'a') + QStringLiteral("%2B"))),
            Error::invalidPairID },
        { "pair with =",
            link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}"), kKey,
                QString(20, u'a') + QStringLiteral("%3D"))),
            Error::invalidPairID },
        { "64-char pair",
            link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}"), kKey, QString(64, u'a'))),
            std::nullopt },
        { "65-char pair",
            link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}"), kKey, QString(65, u'a'))),
            Error::invalidPairID },
        { "http relay",
            link(fill(
                QStringLiteral("host=h&port=1&key={1}&relay=http%3A%2F%2Fr.example%2Fx"), kKey)),
            Error::invalidRelay },
        { "relay without host",
            link(fill(QStringLiteral("host=h&port=1&key={1}&relay=wss%3A%2Fx"), kKey)),
            Error::invalidRelay },
        { "empty relay", link(fill(QStringLiteral("host=h&port=1&key={1}&relay="), kKey)),
            std::nullopt },
        { "IPv4 host", link(fill(QStringLiteral("host=192.168.1.20&port=1&key={1}"), kKey)),
            std::nullopt },
        { "IPv6 host", link(fill(QStringLiteral("host=fe80%3A%3A1&port=1&key={1}"), kKey)),
            std::nullopt },
        { "bracketed IPv6 host",
            link(fill(QStringLiteral("host=%5B%3A%3A1%5D&port=1&key={1}"), kKey)), std::nullopt },
        { "host with a line break",
            link(fill(QStringLiteral("host=a%0Ab.local&port=1&key={1}"), kKey)),
            Error::invalidHost },
        { "host with a direction mark",
            link(fill(QStringLiteral("host=a%E2%80%AEb.local&port=1&key={1}"), kKey)),
            Error::invalidHost },
        { "host with a path", link(fill(QStringLiteral("host=a%2Fb&port=1&key={1}"), kKey)),
            Error::invalidHost },
        { "host with a port", link(fill(QStringLiteral("host=a.local%3A80&port=1&key={1}"), kKey)),
            Error::invalidHost },
        { "label over 63 characters",
            link(fill(QStringLiteral("host={2}.local&port=1&key={1}"), kKey, QString(64, u'a'))),
            Error::invalidHost },
        { "link of 8 KiB",
            link(fill(QStringLiteral("host=h&port=1&key={1}&name={2}"), kKey,
                QString(8192 - 100 - kKey.size(), u'n'))),
            std::nullopt },
        { "link over 8 KiB",
            link(fill(QStringLiteral("host=h&port=1&key={1}&name={2}"), kKey, QString(8192, u'n'))),
            Error::invalidLink },
        { "link of 16 MB",
            link(fill(
                QStringLiteral("host=h&port=1&key={1}&name={2}"), kKey, QString(16 << 20, u'n'))),
            Error::invalidLink },
    };
    for (const auto &c : cases) {
        // Made anew for each case, so an error left by the one before cannot satisfy the check.
        MacRemotePairingError error {};
        const auto pairing = MacRemotePairing::parse(c.text, &error);
        if (c.error) {
            EXPECT_FALSE(pairing) << c.name;
            // EXPECT rather than ASSERT lets the remaining cases run after a failure. The exact
            // value matters because it selects the message from errorDescription.
            EXPECT_EQ(error, *c.error) << c.name;
        } else {
            EXPECT_TRUE(pairing) << c.name << " " << errorDescription(error).toStdString();
        }
    }
}

TEST(MacRemotePairingParse, FieldsAndDerivedValues)
{
    // 32 zero bytes and no "pair": the pair id comes from the key.
    const auto zero = MacRemotePairing::parse(
        link(fill(QStringLiteral("host=%20box.local%0A&port=%2B9&key={1}"), kZeroKey)));
    // The checks below dereference the result, so the test has to stop here if parsing failed.
    ASSERT_TRUE(zero);
    // A literal rather than a recomputed value: changing how the id is derived would fail here
    // instead of passing unnoticed.
    EXPECT_EQ(zero->pairID, QStringLiteral("Zmh6rfhivXdsj8GLjp-OIA"));
    // The escaped space and line break are decoded first and then trimmed from the ends. Inside a
    // host, a line break is an error, as the case table shows.
    EXPECT_EQ(zero->host, QStringLiteral("box.local"));
    // Without a name in the link, the host as trimmed serves as the name.
    EXPECT_EQ(zero->name, QStringLiteral("box.local"));
    EXPECT_EQ(zero->port, 9);
    EXPECT_EQ(zero->keyData, QByteArray(32, '\0'));
    EXPECT_FALSE(zero->relayURL);

    // The same key in three spellings.
    const QByteArray key(32, '\xfb');
    // Bytes of 0xfb are chosen because the two alphabets differ on them: three of them encode to
    // "-_v7" here and to "+/v7" in the standard form. A key without such characters would not show
    // whether both are understood.
    const QString url = QString::fromLatin1(
        key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString padded = QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding));
    const QString standard = QString::fromLatin1(key.toBase64())
                                 .replace(u'+', QStringLiteral("%2B"))
                                 .replace(u'/', QStringLiteral("%2F"));
    for (const QString &spelling : { url, padded, standard }) {
        const auto p
            = MacRemotePairing::parse(link(QStringLiteral("host=h&port=1&key=") + spelling));
        ASSERT_TRUE(p) << spelling.toStdString();
        EXPECT_EQ(p->keyData, key);
        // A derived id has 22 characters, which is within the 16 to 64 allowed for one given in
        // the link.
        EXPECT_EQ(p->pairID.size(), 22);
    }

    // Puts several clean-ups into one link: white space around it, a name of blanks only, and a
    // relay whose scheme is in capitals.
    const QString text = QStringLiteral("  \n")
        + link(fill(QStringLiteral("host=h&port=1&key={1}&pair={2}&name=%20%20&relay=HTTPS%3A%2F%"
                                   "2Frelay.example%2Fremote%2Fconnect"),
            kKey, kPair))
        + QStringLiteral("\n ");
    const auto https = MacRemotePairing::parse(text);
    ASSERT_TRUE(https);
    // The link is kept as it was given, less the outer white space, and not rebuilt from the
    // parsed fields.
    EXPECT_EQ(https->link, text.trimmed());
    // A name that is blank after decoding counts as absent, so the host takes its place.
    EXPECT_EQ(https->name, QStringLiteral("h"));
    EXPECT_EQ(https->pairID, kPair);
    // An https relay is turned into wss, with host and path unchanged.
    EXPECT_EQ(https->relayURL, QUrl(QStringLiteral("wss://relay.example/remote/connect")));
    const auto wss = MacRemotePairing::parse(link(fill(
        QStringLiteral("host=h&port=1&key={1}&relay=wss%3A%2F%2Frelay.example%2FPath&name=Studio"),
        kKey)));
    ASSERT_TRUE(wss);
    // The capital letter must survive: case may be folded in a scheme, but not in a path.
    EXPECT_EQ(wss->relayURL->path(), QStringLiteral("/Path"));
    EXPECT_EQ(wss->relayURL->scheme(), QStringLiteral("wss"));
    EXPECT_EQ(wss->name, QStringLiteral("Studio"));
    EXPECT_EQ(errorDescription(Error::invalidRelay),
        QStringLiteral("The automatic relay must use HTTPS."));
}

class MacRemotePairingStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = std::make_shared<platform::MemorySecretStore>();
        platform::SecretStore::setShared(m_store);
        QFile::remove(MacRemotePairingStore::defaultFilePath());
    }
    void TearDown() override
    {
        QFile::remove(MacRemotePairingStore::defaultFilePath());
        platform::SecretStore::setShared(nullptr);
    }

    // The name goes into the query unescaped, so pass only text that is valid there. There is no
    // pair item, which makes the pair id come from the key.
    static QString validLink(const QString &name = QStringLiteral("Studio"))
    {
        return link(
            fill(QStringLiteral("host=studio.local&port=7420&key={1}&name={2}"), kKey, name));
    }
    // Returns the permission bits without the file type, so a regular file with st_mode 0100600
    // gives 0600. A missing path gives -1, which equals no expected mode.
    static int mode(const QString &path)
    {
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return -1;
        return int(st.st_mode & 07777);
    }

    // The same object that SecretStore hands out, kept here so that tests can look inside it and
    // make its writes fail.
    std::shared_ptr<platform::MemorySecretStore> m_store;
};

TEST_F(MacRemotePairingStoreTest, TheSecretServiceKeepsTheLinkAndNoFileIsWritten)
{
    // Text that does not parse is refused before anything is stored, so neither the store nor a
    // later load sees it.
    EXPECT_FALSE(MacRemotePairingStore::save(QStringLiteral("not a link")));
    EXPECT_EQ(m_store->itemCount(), 0);
    EXPECT_FALSE(MacRemotePairingStore::load());

    ASSERT_TRUE(MacRemotePairingStore::save(validLink()));
    EXPECT_FALSE(QFile::exists(MacRemotePairingStore::defaultFilePath()));
    // Reads the store directly, to show that the entry is the plain UTF-8 text of the link under
    // these two names.
    EXPECT_EQ(m_store->get(MacRemotePairingStore::kService, MacRemotePairingStore::kAccount),
        validLink().toUtf8());
    EXPECT_EQ(MacRemotePairingStore::load(), validLink());

    MacRemotePairingStore::remove();
    EXPECT_EQ(m_store->itemCount(), 0);
    EXPECT_FALSE(MacRemotePairingStore::load());
    MacRemotePairingStore::remove(); // nothing left: nothing happens
}

TEST_F(MacRemotePairingStoreTest, AFailingSecretServiceFallsBackToAPrivateFileThatGoesLater)
{
    const QString path = MacRemotePairingStore::defaultFilePath();
    m_store->setFailWrites(true);
    // Saving still reports success, because the file took the link when the store would not.
    ASSERT_TRUE(MacRemotePairingStore::save(validLink()));
    // The link contains the key, so only the owner may read the file or enter its folder.
    EXPECT_EQ(mode(path), 0600);
    EXPECT_EQ(mode(QFileInfo(path).path()), 0700);
    // The file holds the link's bytes and nothing more, not even a final line break.
    EXPECT_EQ(QFile(path).size(), validLink().toUtf8().size());
    // The store still refuses writes during this load, so the file has to stay: the next load
    // needs it to have something to move.
    EXPECT_EQ(MacRemotePairingStore::load(), validLink());

    // Once the Secret Service takes writes again, loading moves the link there.
    m_store->setFailWrites(false);
    EXPECT_EQ(MacRemotePairingStore::load(), validLink());
    EXPECT_FALSE(QFile::exists(path));
    // With the file gone, this answer can only come from the store.
    EXPECT_EQ(MacRemotePairingStore::load(), validLink());

    // A file replaced by a link, or holding no pairing link, is not read.
    MacRemotePairingStore::remove();
    QDir().mkpath(QFileInfo(path).path());
    // The target holds a good link, so a refusal must be due to the symbolic link and not to the
    // content.
    const QString elsewhere = QFileInfo(path).path() + QStringLiteral("/elsewhere.link");
    kestrove::testing::writeFile(elsewhere, validLink().toUtf8());
    ASSERT_TRUE(QFile::link(elsewhere, path));
    EXPECT_FALSE(MacRemotePairingStore::load());
    // Removes the symbolic link itself and not its target. If it stayed, the next write would go
    // through it into the other file.
    QFile::remove(path);
    // Has a host but neither port nor key, so it does not parse.
    kestrove::testing::writeFile(path, "kestrove://pair?host=x");
    EXPECT_FALSE(MacRemotePairingStore::load());
    // Loading leaves a file it cannot use where it is; only a link that was moved to the store
    // takes its file with it.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(MacRemotePairingStoreTest, TheRealSecretServiceHoldsTheLink)
{
    // Runs only on request, since it writes to and deletes from whatever keyring the session
    // offers.
    if (qEnvironmentVariable("KESTROVE_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring.sh)";
    // Blocking keyring calls are for worker threads; the keyring answers on this one.
    kestrove::testing::offMainThread([&] {
        // Drops the in-memory store that SetUp installed; without this the test would never reach
        // the real service.
        platform::SecretStore::setShared(nullptr);
        // A failed ASSERT leaves only this lambda, not the test around it, so nothing that depends
        // on the save may follow the call.
        ASSERT_TRUE(MacRemotePairingStore::save(validLink(QStringLiteral("Real"))));
        EXPECT_FALSE(QFile::exists(MacRemotePairingStore::defaultFilePath()));
        EXPECT_EQ(MacRemotePairingStore::load(), validLink(QStringLiteral("Real")));
        // Also the clean-up: TearDown removes just the file, and the entry in a real keyring would
        // outlast the run.
        MacRemotePairingStore::remove();
        EXPECT_FALSE(MacRemotePairingStore::load());
    });
}

} // namespace
} // namespace kestrove::remote
