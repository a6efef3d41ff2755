/*
 * Pins down which typed pairing codes and relay addresses are accepted, and that the relay's own
 * codes meet the same rules. Typed text goes through normalize, which yields an eight-character
 * code or nothing, and codes from makeCode must come out of it unchanged. Addresses go through
 * acceptedRelayURL, while defaultRelayURL is read with and without an environment variable. That
 * variable belongs to the whole process, so the last test clears it both before and after use.
 */
#include "relay/RelayServer.h"
#include "remote/relay/RemotePairingCode.h"
#include "remote/relay/RemoteRelayEndpoint.h"

#include <gtest/gtest.h>

#include <QSet>

using kestrove::relay::RelayServer;
using kestrove::remote::acceptedRelayURL;
using kestrove::remote::defaultRelayURL;
using kestrove::remote::RemotePairingCode;

TEST(PairingCodeTest, NormalizesOrRefuses)
{
    const struct
    {
        QString input;
        std::optional<QString> code;
    } cases[] = {
        { QStringLiteral("abcd-efgh"), QStringLiteral("ABCDEFGH") },
        { QStringLiteral(" ABCD EFGH "), QStringLiteral("ABCDEFGH") },
        { QStringLiteral("AB\tCD\nEF\r\nGH"), QStringLiteral("ABCDEFGH") },
        { QStringLiteral("23456789"), QStringLiteral("23456789") },
        { QStringLiteral("ABCDEFG"), std::nullopt },
        { QStringLiteral("ABCDEFGHJ"), std::nullopt },
        { QStringLiteral("ABCD_EFG"), std::nullopt },
        { QStringLiteral("ABCDEFG0"), std::nullopt },
        { QStringLiteral("ABCDEFG1"), std::nullopt },
        { QStringLiteral("ABCDEFGi"), std::nullopt },
        { QStringLiteral("ABCDEFGl"), std::nullopt },
        { QStringLiteral("ABCDEFGo"), std::nullopt },
        { QStringLiteral("ABCDEFG\u00DF"), std::nullopt }, // sharp s -> "SS": nine
        { QStringLiteral("12345678"), std::nullopt },
        { QString(), std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RemotePairingCode::normalize(c.input), c.code) << c.input.toStdString();
    }
    // Upper-casing comes before counting: "ABCDEF" + sharp s is eight characters.
    EXPECT_EQ(
        RemotePairingCode::normalize(QStringLiteral("abcdef\u00DF")), QStringLiteral("ABCDEFSS"));
}

TEST(PairingCodeTest, RelayCodesAreEightAlphabetCharactersAndVary)
{
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 2000; ++i) {
        const QString code = RelayServer::makeCode();
        // Being equal to its own normalized form shows that a code is already eight upper-case
        // alphabet characters with no separators.
        ASSERT_EQ(RemotePairingCode::normalize(code), code);
        seen.insert(code);
        for (const QChar c : code)
            characters.insert(c);
    }
    // 31 characters in eight places give about 8.5e11 codes, so a repeat among 2000 evenly drawn
    // ones is very unlikely.
    EXPECT_EQ(seen.size(), 2000);
    // The 31 are the 23 letters other than I, L and O plus the digits 2 to 9; 2000 codes give
    // 16000 draws.
    EXPECT_EQ(characters.size(), 31); // every character of the alphabet turns up
}

TEST(RelayEndpointTest, AcceptsWssOrLoopbackWsOnly)
{
    const struct
    {
        const char *url;
        bool accepted;
    } cases[] = {
        { "wss://relay.example.net/remote/connect", true },
        { "ws://127.0.0.1:4000/remote/connect", true },
        { "ws://localhost:4000/remote/connect", true },
        { "ws://[::1]:4000/remote/connect", true },
        { "ws://relay.example.net/remote/connect", false },
        { "ws://192.168.1.5/remote/connect", false },
        { "http://127.0.0.1/remote/connect", false },
        { "https://relay.example.net/remote/connect", false },
        { "not a url", false },
        { "", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(acceptedRelayURL(QString::fromUtf8(c.url)).has_value(), c.accepted) << c.url;
}

TEST(RelayEndpointTest, EnvironmentOverridesTheBuildDefault)
{
    qunsetenv("KESTROVE_RELAY_URL");
    const auto builtIn = defaultRelayURL();
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_EQ(builtIn->scheme(), QStringLiteral("wss"));
    EXPECT_EQ(builtIn->path(), QStringLiteral("/remote/connect"));

    qputenv("KESTROVE_RELAY_URL", "ws://127.0.0.1:9/remote/connect");
    EXPECT_EQ(defaultRelayURL(), QUrl(QStringLiteral("ws://127.0.0.1:9/remote/connect")));
    // A refused override yields nothing; it does not fall back to the built-in address.
    qputenv("KESTROVE_RELAY_URL", "ws://relay.example.net/remote/connect");
    EXPECT_FALSE(defaultRelayURL().has_value());
    qunsetenv("KESTROVE_RELAY_URL");
}
