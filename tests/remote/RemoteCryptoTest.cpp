/*
 * Checks the byte layout, size limits and error reporting of RemoteCrypto. A sealed frame is a
 * four-byte big-endian length followed by a box, and open() takes the box alone, so the tests
 * strip the prefix between sealing and opening. Key and framing failures are read through error(),
 * while a failed tag is read through cipherError(). Apart from the tests of wrong keys, the cases
 * share one fixed key, and none depends on another having run.
 */
#include "remote/wire/RemoteCrypto.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using kestrove::remote::CipherError;
using kestrove::remote::RemoteCrypto;
using kestrove::remote::RemoteCryptoError;

namespace {

const QByteArray kKey(32, '\x2a');

// Drops the length prefix, because open() expects the box to start at its nonce.
QByteArray boxOf(const QByteArray &frame)
{
    return frame.mid(RemoteCrypto::kLengthSize);
}

} // namespace

TEST(RemoteCrypto, EmptyPlaintextSealsToThirtyTwoBytesAndOpens)
{
    const auto frame = RemoteCrypto::seal(QByteArray(), kKey);
    ASSERT_TRUE(frame.ok());
    ASSERT_EQ(frame.value().size(), 32);
    // The prefix counts the box but not itself: 0x1C is 28, a 12-byte nonce plus 16 bytes of tag,
    // which makes 32 with the prefix.
    EXPECT_EQ(frame.value().left(4), QByteArray::fromHex("0000001C"));
    const auto opened = RemoteCrypto::open(boxOf(frame.value()), kKey);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened.value().isEmpty());
}

TEST(RemoteCrypto, RoundTripsAndDrawsAFreshNoncePerSeal)
{
    const QByteArray text = "{\"version\":1}";
    const auto a = RemoteCrypto::seal(text, kKey);
    const auto b = RemoteCrypto::seal(text, kKey);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value().size(), 4 + 28 + text.size());
    // The nonce is the first 12 bytes of the box. Key and text are the same in both calls, so a
    // repeated nonce would give two identical frames.
    EXPECT_NE(boxOf(a.value()).left(12), boxOf(b.value()).left(12));
    EXPECT_EQ(RemoteCrypto::open(boxOf(a.value()), kKey).value(), text);
    EXPECT_EQ(RemoteCrypto::open(boxOf(b.value()), kKey).value(), text);
}

TEST(RemoteCrypto, KeyLengthIsCheckedBeforeAnything)
{
    // 31 and 33 sit on either side of the accepted 32, so neither a minimum nor a maximum check
    // alone would pass.
    for (const int size : { 0, 16, 31, 33 }) {
        const QByteArray key(size, 'k');
        EXPECT_EQ(RemoteCrypto::seal("x", key).error(), RemoteCryptoError::invalidKey) << size;
        // Even a box that is also wrong reports the key first.
        EXPECT_EQ(
            RemoteCrypto::open(QByteArray(3, 'b'), key).error(), RemoteCryptoError::invalidKey)
            << size;
    }
    // Both arguments are wrong here, and the key error must win over oversizedFrame.
    EXPECT_EQ(RemoteCrypto::seal(
                  QByteArray(RemoteCrypto::kMaximumPlaintextSize + 1, 'p'), QByteArray(33, 'k'))
                  .error(),
        RemoteCryptoError::invalidKey);
}

TEST(RemoteCrypto, BoxSizeLimits)
{
    // Too short or too long: refused before the cipher runs.
    EXPECT_EQ(
        RemoteCrypto::open(QByteArray(27, 'b'), kKey).error(), RemoteCryptoError::invalidFrame);
    // One byte past 16,777,216, which is 2^24.
    EXPECT_EQ(RemoteCrypto::open(QByteArray(16'777'217, 'b'), kKey).error(),
        RemoteCryptoError::invalidFrame);
    // At the limits the size passes and the tag decides.
    EXPECT_EQ(RemoteCrypto::open(QByteArray(28, 'b'), kKey).cipherError(),
        CipherError::authenticationFailure);
    EXPECT_EQ(RemoteCrypto::open(QByteArray(16'777'216, 'b'), kKey).cipherError(),
        CipherError::authenticationFailure);
}

TEST(RemoteCrypto, LargestPlaintextFillsTheLargestBox)
{
    // The largest box less its 28 bytes of overhead: 16,777,216 - 28 = 16,777,188.
    const QByteArray largest(16'777'188, 'p');
    const auto frame = RemoteCrypto::seal(largest, kKey);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame.value().size(), 4 + 16'777'216);
    EXPECT_EQ(frame.value().left(4), QByteArray::fromHex("01000000"));
    EXPECT_EQ(RemoteCrypto::open(boxOf(frame.value()), kKey).value(), largest);

    // One more byte of text is refused as oversizedFrame, whereas open() reports a box that is too
    // long as invalidFrame.
    const auto over = RemoteCrypto::seal(QByteArray(16'777'189, 'p'), kKey);
    EXPECT_EQ(over.error(), RemoteCryptoError::oversizedFrame);
    EXPECT_EQ(over.errorText(), QStringLiteral("The remote message is too large."));
}

TEST(RemoteCrypto, FrameLengthTable)
{
    // Each row sets either length or error, and the loop picks its check by whether length is
    // present.
    struct Row
    {
        const char *hex;
        std::optional<qsizetype> length;
        std::optional<RemoteCryptoError> error;
    };
    // Input that is not exactly four bytes is invalidFrame, but a well-formed prefix with an
    // unacceptable value is oversizedFrame, even for zero. FFFFFFFF also shows that the value must
    // not pass as a negative number.
    const Row rows[] = {
        { "000000", std::nullopt, RemoteCryptoError::invalidFrame },
        { "0000001C00", std::nullopt, RemoteCryptoError::invalidFrame },
        { "00000000", std::nullopt, RemoteCryptoError::oversizedFrame },
        { "0000001C", 28, std::nullopt },
        { "01000000", 16'777'216, std::nullopt },
        { "01000001", std::nullopt, RemoteCryptoError::oversizedFrame },
        { "FFFFFFFF", std::nullopt, RemoteCryptoError::oversizedFrame },
    };
    for (const Row &row : rows) {
        const auto result = RemoteCrypto::frameLength(QByteArray::fromHex(row.hex));
        if (row.length) {
            ASSERT_TRUE(result.ok()) << row.hex;
            EXPECT_EQ(result.value(), *row.length) << row.hex;
        } else {
            EXPECT_EQ(result.error(), row.error) << row.hex;
        }
    }
}

TEST(RemoteCrypto, AnotherKeyOrAnyFlippedBitFailsTheTag)
{
    const auto frame = RemoteCrypto::seal("hello, host", kKey);
    ASSERT_TRUE(frame.ok());
    const QByteArray box = boxOf(frame.value());

    // Differs from kKey in the lowest bit of every byte.
    const auto otherKey = RemoteCrypto::open(box, QByteArray(32, '\x2b'));
    EXPECT_EQ(otherKey.cipherError(), CipherError::authenticationFailure);
    EXPECT_FALSE(otherKey.error().has_value()); // not one of the framing errors

    // Eleven bytes of text give a 39-byte box, so the walk alters the nonce, the ciphertext and
    // the tag in turn, flipping the lowest and highest bit of each byte.
    for (qsizetype i = 0; i < box.size(); ++i) {
        for (const int bit : { 0, 7 }) {
            QByteArray altered = box;
            altered[i] = char(altered.at(i) ^ (1 << bit));
            EXPECT_EQ(
                RemoteCrypto::open(altered, kKey).cipherError(), CipherError::authenticationFailure)
                << "byte " << i << " bit " << bit;
        }
    }
}

TEST(RemoteCrypto, ErrorTextsAndKeys)
{
    EXPECT_EQ(errorDescription(RemoteCryptoError::invalidKey),
        QStringLiteral("The remote pairing key is invalid."));
    EXPECT_EQ(errorDescription(RemoteCryptoError::invalidFrame),
        QStringLiteral("The encrypted remote message is invalid."));
    EXPECT_EQ(errorDescription(RemoteCryptoError::oversizedFrame),
        QStringLiteral("The remote message is too large."));
    const QByteArray a = RemoteCrypto::makeKey();
    EXPECT_EQ(a.size(), 32);
    EXPECT_NE(a, RemoteCrypto::makeKey());
}

TEST(RemoteCrypto, AForkedChildNeverRepeatsItsParentsNonces)
{
    // Sealing before the fork matters: any generator state held in memory is then already set up
    // and gets copied into the child.
    ASSERT_TRUE(RemoteCrypto::seal("warm", kKey).ok()); // the parent has drawn nonces
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit, or it would return into the test runner and carry on
    // with the remaining tests as a second process.
    if (child == 0) {
        const auto frame = RemoteCrypto::seal("child", kKey);
        const QByteArray nonce = frame.ok() ? boxOf(frame.value()).left(12) : QByteArray(12, '\0');
        const ssize_t written = ::write(pipeEnds[1], nonce.constData(), 12);
        ::_exit(written == 12 ? 0 : 1);
    }
    // Sealed after the fork, so parent and child both draw their next nonce from the same starting
    // point.
    const QByteArray parentNonce = boxOf(RemoteCrypto::seal("parent", kKey).value()).left(12);
    QByteArray childNonce(12, '\0');
    EXPECT_EQ(::read(pipeEnds[0], childNonce.data(), 12), 12);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(childNonce, parentNonce);
}
