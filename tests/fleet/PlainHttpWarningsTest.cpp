/*
 * Checks which URLs count as sent in the clear and when a host earns a warning. sendsInTheClear
 * judges a URL by itself, while note remembers what it has already reported, so the order of calls
 * in the second test matters.
 */
#include "fleet/PlainHttpWarnings.h"

#include <gtest/gtest.h>

using kestrove::fleet::PlainHttpWarnings;

TEST(PlainHttpWarningsTest, OnlyPlainHttpOffThisComputerIsInTheClear)
{
    const struct
    {
        const char *url;
        bool clear;
    } cases[] = {
        { "http://192.168.1.20:8080", true },
        { "http://build-box.lan", true },
        { "HTTP://10.0.0.2/", true },
        { "http://[fe80::1]:9000", true },
        { "https://192.168.1.20:8080", false },
        { "http://127.0.0.1:8080", false },
        { "http://127.8.9.10", false },
        { "http://[::1]:8080", false },
        { "http://localhost:8080", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(PlainHttpWarnings::sendsInTheClear(QUrl(QString::fromUtf8(c.url))), c.clear)
            << c.url;
}

TEST(PlainHttpWarningsTest, OncePerHostAndAddressWithoutKeyOrQuery)
{
    PlainHttpWarnings warnings;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    const QUrl lan(QStringLiteral("http://user:pw@192.168.1.20:8080/api?token=SECRET"));
    const auto first = warnings.note(a, lan);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->contains(QStringLiteral("192.168.1.20:8080")));
    EXPECT_TRUE(first->contains(a.toString(QUuid::WithoutBraces)));
    EXPECT_FALSE(first->contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(first->contains(QStringLiteral("pw")));
    EXPECT_FALSE(warnings.note(a, lan).has_value());
    // Another path without user info or query is still the same address, so nothing new is
    // reported.
    EXPECT_FALSE(
        warnings.note(a, QUrl(QStringLiteral("http://192.168.1.20:8080/v1/jobs"))).has_value());
    // One digit more in the address makes a new pair, and so does host b with the address already
    // noted for a.
    EXPECT_TRUE(warnings.note(a, QUrl(QStringLiteral("http://192.168.1.21:8080"))).has_value());
    EXPECT_TRUE(warnings.note(b, lan).has_value());
    // Host b has not used this address before; https alone keeps it quiet.
    EXPECT_FALSE(warnings.note(b, QUrl(QStringLiteral("https://192.168.1.30"))).has_value());
}
