/*
 * Feeds sealed envelopes to a frame reader in different cuts and checks what is delivered, what is
 * reported and how many bytes stay buffered. Bytes go in through append(); read() then opens the
 * finished frames with the key, hands each envelope to a callback and returns an error if one
 * stops it. The last test drives the same two calls from a loopback TCP socket.
 */
#include "remote/wire/FrameReader.h"

#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using kestrove::remote::CipherError;
using kestrove::remote::FrameReader;
using kestrove::remote::RemoteCrypto;
using kestrove::remote::RemoteCryptoError;
using kestrove::remote::RemoteEnvelope;

namespace {

const QByteArray kKey(32, '\x11');

RemoteEnvelope prompt(const QString &text)
{
    RemoteEnvelope envelope = RemoteEnvelope::make(QStringLiteral("prompt"));
    envelope.workspaceID = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    envelope.threadID = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    envelope.text = text;
    return envelope;
}

// Encodes and seals one envelope into the bytes of a frame. Both results are used unchecked, so it
// is only for envelopes that encode.
QByteArray frameOf(const RemoteEnvelope &envelope, const QByteArray &key = kKey)
{
    return RemoteCrypto::seal(*envelope.encode(), key).value();
}

// Collects what a single read() delivers. The failure is written only when there is one, so the
// caller's optional stays empty after a read without error.
QList<RemoteEnvelope> readAll(FrameReader &reader, std::optional<QString> *failure = nullptr)
{
    QList<RemoteEnvelope> out;
    const auto result = reader.read(kKey, [&out](RemoteEnvelope &&e) { out.append(e); });
    if (failure && result)
        *failure = result->description();
    return out;
}

} // namespace

TEST(FrameReader, TwoWholeFramesAndAPartOfAThird)
{
    const QList<RemoteEnvelope> sent { prompt("one"), prompt("two"), prompt("three") };
    // Sealed once and kept, so that both pieces are cut from the same bytes; sealing again need
    // not give an identical frame.
    const QByteArray third = frameOf(sent[2]);
    FrameReader reader;
    reader.append(frameOf(sent[0]) + frameOf(sent[1]) + third.left(3));
    EXPECT_EQ(readAll(reader), (QList<RemoteEnvelope> { sent[0], sent[1] }));
    EXPECT_EQ(reader.buffered(), 3);

    reader.append(third.mid(3));
    EXPECT_EQ(readAll(reader), QList<RemoteEnvelope> { sent[2] });
    EXPECT_EQ(reader.buffered(), 0);
}

TEST(FrameReader, AFrameSplitByteByByteIsHandedOnWithItsLastByte)
{
    const QList<RemoteEnvelope> sent { prompt("a"), prompt(QString(5000, QChar(u'é'))) };
    const QByteArray stream = frameOf(sent[0]) + frameOf(sent[1]);
    FrameReader reader;
    QList<RemoteEnvelope> received;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        reader.append(stream.mid(i, 1));
        // An unfinished frame is no error: read() has to return nothing after every single byte.
        ASSERT_FALSE(reader.read(kKey, [&](RemoteEnvelope &&e) { received.append(e); }));
        // The index starts at 0, so size - 2 is the last byte but one. For a frame of 100 bytes, i
        // = 98 means 99 are in, and nothing may be delivered yet.
        if (i == frameOf(sent[0]).size() - 2) {
            EXPECT_TRUE(received.isEmpty());
        }
    }
    EXPECT_EQ(received, sent);
}

TEST(FrameReader, ABadLengthStopsAndKeepsTheBuffer)
{
    FrameReader reader;
    // The four length bytes read as 16777217 in either byte order. With "rest" the buffer holds 8
    // bytes, and all 8 must remain after the error, the length included.
    const QByteArray bad = QByteArray::fromHex("01000001") + "rest";
    reader.append(bad);
    std::optional<QString> failure;
    EXPECT_TRUE(readAll(reader, &failure).isEmpty());
    EXPECT_EQ(failure, QStringLiteral("The remote message is too large."));
    EXPECT_EQ(reader.buffered(), bad.size());
}

TEST(FrameReader, AFrameThatFailsToOpenOrDecodeIsConsumed)
{
    // Under another key: the tag fails.
    FrameReader reader;
    const QByteArray foreign = frameOf(prompt("x"), QByteArray(32, '\x22'));
    const RemoteEnvelope good = prompt("after");
    reader.append(foreign + frameOf(good));
    QList<RemoteEnvelope> received;
    const auto failure = reader.read(kKey, [&](RemoteEnvelope &&e) { received.append(e); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->cipherError, CipherError::authenticationFailure);
    EXPECT_TRUE(received.isEmpty());
    // Only the frame that failed is gone. The read stopped there, so the good frame is still
    // buffered whole and undelivered.
    EXPECT_EQ(reader.buffered(), frameOf(good).size());

    // Sealed fine, but no envelope inside.
    FrameReader second;
    // The right key opens this frame, but a JSON array is not an envelope, so the error arrives in
    // decodeError. The frame is consumed all the same.
    second.append(RemoteCrypto::seal("[1,2]", kKey).value());
    const auto notEnvelope = second.read(kKey, [](RemoteEnvelope &&) {});
    ASSERT_TRUE(notEnvelope);
    EXPECT_FALSE(notEnvelope->decodeError.isEmpty());
    EXPECT_EQ(second.buffered(), 0);
}

TEST(FrameReader, ManyFramesInOneChunkComeOutInOrder)
{
    QList<RemoteEnvelope> sent;
    QByteArray stream;
    for (int i = 0; i < 500; ++i) {
        sent.append(prompt(QString::number(i)));
        stream += frameOf(sent.last());
    }
    FrameReader reader;
    QList<RemoteEnvelope> received;
    // The cuts ignore where frames end, so one read may deliver several envelopes and leave the
    // start of another for the next chunk. mid() shortens the last chunk to what is left.
    for (qsizetype at = 0; at < stream.size(); at += 4096) {
        reader.append(stream.mid(at, 4096));
        ASSERT_FALSE(reader.read(kKey, [&](RemoteEnvelope &&e) { received.append(e); }));
    }
    EXPECT_EQ(received, sent);
}

// Frames written to a loopback TCP connection, one byte per write or all in one write,
// come out at the other end as the same envelopes in the same order.
class FrameReaderOverTcp : public ::testing::TestWithParam<bool>
{
};

TEST_P(FrameReaderOverTcp, DeliversTheSameEnvelopesInOrder)
{
    const bool oneBytePerWrite = GetParam();
    QTcpServer server;
    // Port 0 lets the system pick a free port, which serverPort() reports below.
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));

    QList<RemoteEnvelope> sent { prompt("first"), prompt(QString(3000, QChar(u'x'))),
        RemoteEnvelope::make(QStringLiteral("refresh")) };
    sent[2].requestID = 7;
    QByteArray stream;
    for (const RemoteEnvelope &e : sent)
        stream += frameOf(e);

    FrameReader reader;
    QList<RemoteEnvelope> received;
    std::optional<QString> failure;
    // The accepted socket is a child of the server. Declared after it, this pointer is destroyed
    // first, which takes the socket off the server's children and avoids a second delete. It also
    // goes before the reader and lists its handler refers to.
    std::unique_ptr<QTcpSocket> peer;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        peer.reset(server.nextPendingConnection());
        QObject::connect(peer.get(), &QTcpSocket::readyRead, peer.get(), [&] {
            // TCP keeps no write boundaries, so one signal may bring part of a frame or several;
            // the reader holds the remainder until the next.
            reader.append(peer->readAll());
            if (const auto f = reader.read(kKey, [&](RemoteEnvelope &&e) { received.append(e); }))
                failure = f->description();
        });
    });

    QTcpSocket client;
    client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    client.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), server.serverPort());
    // The client can be connected before the server's handler has run, so both ends are awaited.
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return client.state() == QAbstractSocket::ConnectedState && peer != nullptr; }));
    if (oneBytePerWrite) {
        for (qsizetype i = 0; i < stream.size(); ++i) {
            client.write(stream.constData() + i, 1);
            // Without the flush, QTcpSocket would gather the single bytes in its own buffer and
            // send them together.
            client.flush();
        }
    } else {
        client.write(stream);
    }
    // A failure ends the wait too, so it is reported by the check below and not as a timeout.
    ASSERT_TRUE(kestrove::testing::waitUntil(
        [&] { return received.size() == sent.size() || failure.has_value(); }));
    EXPECT_FALSE(failure.has_value()) << failure.value_or(QString()).toStdString();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(reader.buffered(), 0);
}

// Runs the test once for each way of writing, with a readable suffix in place of an index, as in
// DeliversTheSameEnvelopesInOrder/OneWrite.
INSTANTIATE_TEST_SUITE_P(
    Writes, FrameReaderOverTcp, ::testing::Values(true, false), [](const auto &info) {
        return info.param ? std::string("OneBytePerWrite") : std::string("OneWrite");
    });
