/*
 * Checks how webhook addresses are validated and how they are kept in a secret store. Text goes in
 * through saveWebhookURL, which trims it and writes one item, and comes back through
 * loadWebhookURL, which gives an empty string when there is nothing usable. A MemorySecretStore
 * stands in for the platform store, so writes can be made to fail on demand.
 */
#include "agents/TaskletConfiguration.h"

#include "platform/SecretStore.h"

#include <gtest/gtest.h>

using namespace kestrove;
using namespace kestrove::agents;

TEST(TaskletConfigurationTest, ValidatesHttpsUrlsWithHost)
{
    EXPECT_EQ(TaskletConfiguration::validatedWebhookURL(
                  QStringLiteral("  https://hooks.example.com/a\n")),
        QUrl(QStringLiteral("https://hooks.example.com/a")));
    // The scheme is matched without regard to case.
    EXPECT_TRUE(
        TaskletConfiguration::validatedWebhookURL(QStringLiteral("HTTPS://hooks.example.com/a")));
    EXPECT_FALSE(
        TaskletConfiguration::validatedWebhookURL(QStringLiteral("http://hooks.example.com/a")));
    // Three slashes leave the host empty and turn the rest into a path.
    EXPECT_FALSE(TaskletConfiguration::validatedWebhookURL(QStringLiteral("https:///path-only")));
    EXPECT_FALSE(TaskletConfiguration::validatedWebhookURL(QStringLiteral("not a url")));
    EXPECT_FALSE(TaskletConfiguration::validatedWebhookURL(QString()));
}

TEST(TaskletConfigurationTest, SavesUnderTheFixedItemAndUpdatesInPlace)
{
    platform::MemorySecretStore store;
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QString());
    EXPECT_TRUE(
        TaskletConfiguration::saveWebhookURL(QStringLiteral(" https://a.example/1 "), store));
    EXPECT_TRUE(TaskletConfiguration::saveWebhookURL(QStringLiteral("https://a.example/2"), store));
    EXPECT_EQ(store.itemCount(), 1);
    // Spells out the item's names instead of using the constants, so that changing a constant,
    // which would orphan webhooks already saved, fails here.
    EXPECT_EQ(
        store.get(QStringLiteral("com.local.Lumtrace.tasklet"), QStringLiteral("inbound-webhook")),
        QByteArray("https://a.example/2"));
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QStringLiteral("https://a.example/2"));
}

TEST(TaskletConfigurationTest, FailedSaveKeepsTheOldWebhook)
{
    platform::MemorySecretStore store;
    ASSERT_TRUE(
        TaskletConfiguration::saveWebhookURL(QStringLiteral("https://a.example/old"), store));
    // Set after the first save, so there is an old value to lose. A save that removed it before
    // writing the new one would fail the last check.
    store.setFailWrites(true);
    EXPECT_FALSE(
        TaskletConfiguration::saveWebhookURL(QStringLiteral("https://a.example/new"), store));
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QStringLiteral("https://a.example/old"));
}

TEST(TaskletConfigurationTest, BlankTextRemovesTheWebhook)
{
    platform::MemorySecretStore store;
    ASSERT_TRUE(TaskletConfiguration::saveWebhookURL(QStringLiteral("https://a.example/1"), store));
    // Whitespace alone trims to nothing and counts as a request to remove, which succeeds.
    EXPECT_TRUE(TaskletConfiguration::saveWebhookURL(QStringLiteral(" \n "), store));
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QString());
    EXPECT_EQ(store.itemCount(), 0);
    EXPECT_TRUE(TaskletConfiguration::saveWebhookURL(QString(), store)); // nothing to remove

    // Bytes that are not UTF-8 read as no webhook.
    store.write(
        TaskletConfiguration::service, TaskletConfiguration::account, QByteArray("\xff\xfe", 2));
    // The bytes 0xff and 0xfe occur in no UTF-8 text.
    EXPECT_EQ(TaskletConfiguration::loadWebhookURL(store), QString());
}
