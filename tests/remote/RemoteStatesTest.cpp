/*
 * Checks the value types that the remote link shows and sends: labels and equality of its state
 * objects, the JSON form of an update status, and the ID derived from a 32-byte key. The states
 * come from factory functions such as listening(port) and are compared as whole values. The update
 * status goes through the writer, Qt's JSON parser and the reader, and the same JSON is then
 * altered to see the reader refuse it. The tests share no data, so their order does not matter.
 */
#include "remote/wire/RemoteEnvelope.h"
#include "remote/wire/RemoteJson.h"
#include "remote/wire/RemoteLinkStates.h"
#include "remote/wire/RemotePairID.h"

#include "model/JsonCoding.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrove::remote;
using kestrove::model::fromRawValue;
using kestrove::model::rawValue;

TEST(RemoteLinkStates, HostStateLabels)
{
    EXPECT_EQ(RemoteHostState::disabled().label(), QStringLiteral("Off"));
    EXPECT_EQ(RemoteHostState::starting().label(), QStringLiteral("Starting\u2026"));
    EXPECT_EQ(RemoteHostState::listening(43765).label(), QStringLiteral("Available on port 43765"));
    EXPECT_EQ(RemoteHostState::listening(0).label(), QStringLiteral("Available on port 0"));
    EXPECT_EQ(RemoteHostState::failed(QStringLiteral("Address in use")).label(),
        QStringLiteral("Needs attention"));
}

TEST(RemoteLinkStates, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(RemoteHostState::listening(43765), RemoteHostState::listening(43765));
    EXPECT_NE(RemoteHostState::listening(43765), RemoteHostState::listening(43766));
    EXPECT_NE(
        RemoteHostState::failed(QStringLiteral("a")), RemoteHostState::failed(QStringLiteral("b")));
    // Both carry the same text, so the case alone must keep them apart.
    EXPECT_NE(RemoteRelayState::waiting(QStringLiteral("m")),
        RemoteRelayState::failed(QStringLiteral("m")));
    EXPECT_EQ(RemoteRelayState::waiting(QStringLiteral("m")),
        RemoteRelayState::waiting(QStringLiteral("m")));
    EXPECT_NE(RemoteRelayState::connecting(), RemoteRelayState::connected());
}

TEST(RemoteHostUpdateStatus, WireFormLeavesOptionalsOutAndReadsBack)
{
    const RemoteHostUpdateStatus idle = RemoteHostUpdateStatus::idle();
    RemoteJsonWriter writer;
    writer.beginObject();
    writeUpdateStatus(writer, "updateStatus", idle);
    writer.endObject();
    const QJsonObject json = QJsonDocument::fromJson(writer.take())
                                 .object()[QStringLiteral("updateStatus")]
                                 .toObject();
    EXPECT_EQ(json.keys().size(), 8);
    EXPECT_FALSE(json.contains(QStringLiteral("availableVersion")));
    EXPECT_FALSE(json.contains(QStringLiteral("progress")));
    EXPECT_EQ(json[QStringLiteral("phase")].toString(), QStringLiteral("idle"));
    EXPECT_EQ(readUpdateStatus(json, nullptr, kestrove::model::DateForm::referenceSeconds), idle);

    // Counts are whole and must fit the record.
    for (const double count : { 1.5, 3e9 }) {
        // 1.5 is not whole, and 3e9 is whole but above 2147483647, the largest signed 32-bit
        // value. The change is made on a copy, so the count is the one thing wrong in JSON that
        // was just read successfully.
        QJsonObject broken = json;
        broken[QStringLiteral("activeWorkCount")] = count;
        QString error;
        EXPECT_FALSE(readUpdateStatus(broken, &error, kestrove::model::DateForm::referenceSeconds))
            << count;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(RemotePairID, TwentyTwoUrlSafeCharactersOfTheKeyDigest)
{
    const QByteArray key(32, '\0');
    // SHA-256 of 32 zero bytes, its first 16 bytes, URL-safe Base64 without padding
    // (one "-" in it).
    EXPECT_EQ(remotePairID(key), QStringLiteral("Zmh6rfhivXdsj8GLjp-OIA"));
    // 16 bytes are 128 bits, which take 22 characters at 6 bits each; padding would have made it
    // 24.
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{22}$"));
    // The fill byte runs from 0 to 245 in steps of 5, so all 50 keys differ.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(form.match(remotePairID(QByteArray(32, char(i * 5)))).hasMatch());
}
