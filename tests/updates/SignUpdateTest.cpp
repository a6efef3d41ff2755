// scripts/sign-update prints an appcast item that our updater reads and whose signature
// checks out against the signing key's public half.

#include "platform/UpdateInstaller.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace kestrove::updates {
namespace {

// Gives the 32 raw bytes of the public key that belongs to a PEM private key. When the PEM does
// not parse, or the key has no raw public form, the result is empty, so callers tell failure by
// the size.
QByteArray rawPublicKey(const QByteArray &pem)
{
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    // The parsed key keeps no hold on the BIO, so the BIO can go before the key is looked at.
    BIO_free(bio);
    QByteArray raw(32, '\0');
    size_t length = 32;
    if (!key
        || EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &length)
            != 1)
        raw.clear();
    // Freeing a null key is allowed, so the failed parse takes this path too.
    EVP_PKEY_free(key);
    return raw;
}

QByteArray runTool(const QString &program, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    *exitCode = process.exitCode();
    return process.readAllStandardOutput();
}

TEST(SignUpdateTest, PrintsAnItemTheUpdaterAccepts)
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString archive = dir.filePath(QStringLiteral("kestrove.tar.gz"));
    int code = -1;
    runTool(QStringLiteral("openssl"), { "genpkey", "-algorithm", "ed25519", "-out", key }, &code);
    ASSERT_EQ(code, 0);
    // Not a real archive: the test needs only bytes to sign and a known size, and the 5000 has to
    // come back as enclosureLength.
    kestrove::testing::writeFile(archive, QByteArray(5000, 'k'));

    const QString script = QStringLiteral(KESTROVE_SOURCE_DIR "/scripts/sign-update");
    // The "<beta>" and the "&" in the address would break the XML if printed as they are. The
    // comparisons after parsing show that both come back in plain form.
    const QByteArray item = runTool(script,
        { "--key", key, "--version", "2.0.0", "--short-version", "2.0 <beta>", "--url",
            "https://updates.example/k.tar.gz?a=1&b=2", archive },
        &code);
    ASSERT_EQ(code, 0);
    // The tool prints a bare item, so the channel around it and the declaration of the kestrove
    // prefix are added here.
    const QByteArray feed
        = "<rss version=\"2.0\" xmlns:kestrove=\"urn:kestrove:appcast:1\"><channel>" + item
        + "</channel></rss>";
    QString error;
    const auto items = platform::appcast::parse(feed, &error);
    ASSERT_TRUE(items.has_value()) << error.toStdString();
    ASSERT_EQ(items->size(), 1);
    const platform::AppcastItem &parsed = items->first();
    EXPECT_EQ(parsed.version, QStringLiteral("2.0.0"));
    EXPECT_EQ(parsed.shortVersionString, QStringLiteral("2.0 <beta>"));
    EXPECT_EQ(
        parsed.enclosureURL.toString(), QStringLiteral("https://updates.example/k.tar.gz?a=1&b=2"));
    EXPECT_EQ(parsed.enclosureLength, 5000);
    EXPECT_FALSE(parsed.informationalUpdate);

    const QByteArray publicKey = rawPublicKey(kestrove::testing::readFile(key));
    ASSERT_EQ(publicKey.size(), 32);
    EXPECT_TRUE(
        platform::UpdateInstaller::verifySignature(archive, parsed.edSignature, publicKey, &error));
    // The same archive and signature must fail under another key, which shows that the result
    // above depends on the key passed in.
    EXPECT_FALSE(platform::UpdateInstaller::verifySignature(
        archive, parsed.edSignature, platform::UpdateInstaller::builtInPublicKey(), &error));

    // A plain http download address has to make the tool exit with an error.
    runTool(script,
        { "--key", key, "--version", "2.0.0", "--url", "http://updates.example/k.tar.gz", archive },
        &code);
    EXPECT_NE(code, 0);
}

} // namespace
} // namespace kestrove::updates
