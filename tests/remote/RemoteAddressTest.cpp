/*
 * Checks which address a host offers to its clients, and how the default route's interface is
 * found on Linux. The choice is tested on made-up interface rows and route tables, so those
 * results do not depend on the machine. One last test asks the real system and can therefore check
 * only the form of the answer.
 */
#include "remote/wire/RemoteHostConfiguration.h"

#include <gtest/gtest.h>

using kestrove::remote::InterfaceAddress;
using kestrove::remote::RemoteHostConfiguration;

namespace {

InterfaceAddress row(const char *name, const char *address, bool loopback = false)
{
    return { QString::fromLatin1(name), QHostAddress(QString::fromLatin1(address)), loopback };
}

} // namespace

TEST(RemoteAddress, SuggestedAddressTable)
{
    struct Case
    {
        const char *what;
        QList<InterfaceAddress> rows;
        const char *primary;
        const char *expected;
    };
    const QList<Case> cases {
        { "the default route's interface wins over an earlier one",
            { row("en1", "192.168.1.5"), row("en0", "10.0.0.2") }, "en0", "10.0.0.2" },
        { "a 100. address wins over everything",
            { row("en1", "192.168.1.5"), row("en0", "10.0.0.2"), row("utun3", "100.101.102.103") },
            "en0", "100.101.102.103" },
        { "only loopback", { row("lo0", "127.0.0.1", true) }, "", "127.0.0.1" },
        { "a single interface", { row("en3", "172.16.0.9") }, "en0", "172.16.0.9" },
        { "IPv6 never counts", { row("en0", "fe80::1"), row("en0", "2001:db8::5") }, "en0",
            "127.0.0.1" },
        { "IPv6 first, then IPv4 of the same interface",
            { row("en0", "2001:db8::5"), row("en0", "10.0.0.7") }, "en0", "10.0.0.7" },
        { "Linux lists lo first: skipped by its flag",
            { row("lo", "127.0.0.1", true), row("eth0", "192.168.1.5") }, "", "192.168.1.5" },
        { "Linux: lo, docker0, then the default route's wlan0",
            { row("lo", "127.0.0.1", true), row("docker0", "172.17.0.1"),
                row("wlp2s0", "192.168.0.20") },
            "wlp2s0", "192.168.0.20" },
        { "nothing at all", {}, "", "127.0.0.1" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RemoteHostConfiguration::suggestedAddress(c.rows, QString::fromLatin1(c.primary)),
            QString::fromLatin1(c.expected))
            << c.what;
    }
}

TEST(RemoteAddress, DefaultRouteInterfaceFromProcNetRoute)
{
    const QByteArray table
        = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
          "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
          "wlp2s0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
          "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
          "tun0\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n";
    // The lowest metric among default routes that are up.
    EXPECT_EQ(RemoteHostConfiguration::defaultRouteInterface(table), QStringLiteral("eth0"));
    // Cut before wlp2s0, the table keeps its header and docker0's row: routes, but no default one.
    EXPECT_EQ(RemoteHostConfiguration::defaultRouteInterface(table.left(table.indexOf("wlp2s0"))),
        QString());
    EXPECT_EQ(RemoteHostConfiguration::defaultRouteInterface(QByteArray()), QString());
}

TEST(RemoteAddress, TheSystemGivesAnIPv4Text)
{
    // A text that is no address would give an unknown protocol, so this also proves that the text
    // parses.
    const QHostAddress address(RemoteHostConfiguration::suggestedAddress());
    EXPECT_EQ(address.protocol(), QAbstractSocket::IPv4Protocol);
}
