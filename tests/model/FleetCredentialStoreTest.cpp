/*
 * Pins how a host's endpoint and optional bearer token are kept as one item in a secret store.
 * Saving with a token argument, even an absent one, writes a JSON object, while saving a lone
 * string writes that string as it is. loadCredential reads both forms and takes whatever is not
 * the expected JSON as the endpoint itself. Most tests pass in their own MemorySecretStore; one
 * replaces the shared store, and the last talks to a real keyring when the environment asks for
 * it.
 */
#include "model/FleetCredentialStore.h"

#include "platform/SecretStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrove::model;
using kestrove::platform::KeychainSecretStore;
using kestrove::platform::MemorySecretStore;
using kestrove::platform::SecretStore;

namespace {

// The same id as kAccount in the other letter case. QUuid keeps no case, so the spelling of the
// account name has to come from account().
const QUuid kHost = QUuid::fromString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
// Spelled out instead of computed with account(), so lookups through stored() do not depend on the
// code under test.
const QString kAccount = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");

// Reads the raw bytes under the literal service and account, past FleetCredentialStore, so a test
// sees the stored form itself. A missing item comes back as a placeholder that matches no expected
// value.
QByteArray stored(SecretStore &store)
{
    return store.get(QStringLiteral("com.local.kestrove.fleet"), kAccount).value_or("<none>");
}

} // namespace

TEST(FleetCredentialStore, ItemIsKeyedByServiceAndLowerCaseHostId)
{
    // Saved items are found again by exactly this pair, so changing either string would leave
    // existing items unreachable.
    EXPECT_EQ(FleetCredentialStore::kService, QStringLiteral("com.local.kestrove.fleet"));
    EXPECT_EQ(FleetCredentialStore::account(kHost), kAccount);
}

TEST(FleetCredentialStore, EndpointWithTokenIsTrimmedAndStoredAsJson)
{
    MemorySecretStore store;
    FleetCredentialStore::save(
        QStringLiteral("https://fleet.example:8443"), QStringLiteral("  tok-123 \n"), kHost, store);
    // Compared byte for byte: endpoint comes before bearerToken and slashes are escaped.
    // QJsonDocument would sort the keys the other way and leave the slashes bare, so its output
    // would not match. The token is already trimmed here, which shows that trimming happens on
    // save and not on load.
    EXPECT_EQ(stored(store),
        QByteArray(R"({"endpoint":"https:\/\/fleet.example:8443","bearerToken":"tok-123"})"));
    const auto credential = FleetCredentialStore::loadCredential(kHost, store);
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->endpoint, QStringLiteral("https://fleet.example:8443"));
    EXPECT_EQ(credential->bearerToken, QStringLiteral("tok-123"));
}

TEST(FleetCredentialStore, BlankOrMissingTokenIsLeftOut)
{
    MemorySecretStore store;
    // A token of whitespace and an absent token must store the same bytes, without a bearerToken
    // key, and not an empty string or a null.
    for (const std::optional<QString> &token :
        { std::optional<QString>(QStringLiteral(" \n\t ")), std::optional<QString>() }) {
        FleetCredentialStore::save(QStringLiteral(" https://fleet.example "), token, kHost, store);
        // The endpoint is kept as given.
        EXPECT_EQ(stored(store), QByteArray(R"({"endpoint":" https:\/\/fleet.example "})"));
        const auto credential = FleetCredentialStore::loadCredential(kHost, store);
        ASSERT_TRUE(credential);
        EXPECT_EQ(credential->endpoint, QStringLiteral(" https://fleet.example "));
        EXPECT_FALSE(credential->bearerToken.has_value());
    }
}

TEST(FleetCredentialStore, PlainValueIsTheEndpoint)
{
    MemorySecretStore store;
    const QString link = QStringLiteral("kestrove://pair?host=192.168.1.4&key=abc%2F=");
    // This overload takes no token and adds no JSON around the text, so the percent escape and the
    // trailing equals sign in the link must come back unchanged.
    FleetCredentialStore::save(link, kHost, store);
    EXPECT_EQ(FleetCredentialStore::load(kHost, store), link);
    EXPECT_EQ(FleetCredentialStore::loadCredential(kHost, store),
        FleetEndpointCredential({ link, std::nullopt }));
    // JSON that is not the credential's form is a plain value too.
    for (const QString &value :
        { QStringLiteral(R"({"bearerToken":"x"})"), QStringLiteral(R"({"endpoint":5})"),
            QStringLiteral("[1,2]"), QStringLiteral("\"quoted\"") }) {
        // The four values are valid JSON but have no endpoint string: the key is absent, it holds
        // a number, or the document is an array or a bare string. The whole text, quotes included,
        // then becomes the endpoint.
        FleetCredentialStore::save(value, kHost, store);
        EXPECT_EQ(FleetCredentialStore::loadCredential(kHost, store),
            FleetEndpointCredential({ value, std::nullopt }))
            << value.toStdString();
    }
}

TEST(FleetCredentialStore, SavingTwiceKeepsOneItemWithTheSecondValue)
{
    MemorySecretStore store;
    FleetCredentialStore::save(QStringLiteral("first"), kHost, store);
    FleetCredentialStore::save(QStringLiteral("second"), kHost, store);
    // The count shows that the second save replaced the item; reading the value alone would not
    // reveal a leftover first one.
    EXPECT_EQ(store.itemCount(), 1);
    EXPECT_EQ(FleetCredentialStore::load(kHost, store), QStringLiteral("second"));
}

TEST(FleetCredentialStore, NothingStoredGivesNothing)
{
    MemorySecretStore store;
    FleetCredentialStore::remove(kHost, store); // no item: nothing happens
    EXPECT_FALSE(FleetCredentialStore::load(kHost, store));
    EXPECT_FALSE(FleetCredentialStore::loadCredential(kHost, store));
    FleetCredentialStore::save(QStringLiteral("value"), kHost, store);
    FleetCredentialStore::remove(kHost, store);
    EXPECT_FALSE(FleetCredentialStore::load(kHost, store));
    EXPECT_EQ(store.itemCount(), 0);

    // Bytes that are not UTF-8 read as nothing.
    store.write(FleetCredentialStore::kService, kAccount, QByteArray("\xff\xfe\x80", 3));
    // The bytes 0xff and 0xfe occur in no UTF-8 text. They were written through the store directly
    // because save takes a QString.
    EXPECT_FALSE(FleetCredentialStore::load(kHost, store));
    EXPECT_FALSE(FleetCredentialStore::loadCredential(kHost, store));
}

TEST(FleetCredentialStore, FailedWriteKeepsThePreviousValue)
{
    MemorySecretStore store;
    FleetCredentialStore::save(QStringLiteral("https://old.example"), std::nullopt, kHost, store);
    // From here on writes fail, and save has to cope without disturbing the old item. A save that
    // removed the item before writing would leave nothing to read below.
    store.setFailWrites(true);
    FleetCredentialStore::save(
        QStringLiteral("https://new.example"), QStringLiteral("t"), kHost, store);
    EXPECT_EQ(FleetCredentialStore::loadCredential(kHost, store)->endpoint,
        QStringLiteral("https://old.example"));
}

TEST(FleetCredentialStore, UsesTheSharedStoreByDefault)
{
    // Held by the test as well as installed as the shared store, so its contents can be inspected
    // after calls that name no store.
    auto memory = std::make_shared<MemorySecretStore>();
    SecretStore::setShared(memory);
    FleetCredentialStore::save(QStringLiteral("https://shared.example"), std::nullopt, kHost);
    EXPECT_EQ(stored(*memory), QByteArray(R"({"endpoint":"https:\/\/shared.example"})"));
    EXPECT_EQ(FleetCredentialStore::loadCredential(kHost)->endpoint,
        QStringLiteral("https://shared.example"));
    FleetCredentialStore::remove(kHost);
    EXPECT_EQ(memory->itemCount(), 0);
    // The shared store is process-wide state and outlives this test, so it is reset to keep later
    // tests from using this one.
    SecretStore::setShared(nullptr);
}

TEST(FleetCredentialStore, RealKeyringRoundTrip)
{
    // Nothing but the exact value "1" lets this test run, so an ordinary run does not touch a
    // keyring.
    if (qEnvironmentVariable("KESTROVE_REAL_KEYRING") != QStringLiteral("1"))
        GTEST_SKIP() << "runs inside the keyring wrapper of the test suite";
    // Blocking keyring calls are for worker threads; the keyring answers on this one.
    kestrove::testing::offMainThread([&] {
        KeychainSecretStore keyring;
        // A random host id keeps this item apart from whatever the keyring already holds. The
        // remove that follows also checks that a missing item is tolerated.
        const QUuid host = QUuid::createUuid();
        FleetCredentialStore::remove(host, keyring);
        EXPECT_FALSE(FleetCredentialStore::load(host, keyring));

        FleetCredentialStore::save(QStringLiteral("https://fleet.example/jobs"),
            QStringLiteral(" secret-token "), host, keyring);
        EXPECT_EQ(FleetCredentialStore::loadCredential(host, keyring),
            FleetEndpointCredential(
                { QStringLiteral("https://fleet.example/jobs"), QStringLiteral("secret-token") }));
        // The item sits under the exact service and account.
        EXPECT_TRUE(keyring.get(QStringLiteral("com.local.kestrove.fleet"),
            host.toString(QUuid::WithoutBraces).toLower()));

        // Letters outside ASCII must survive the way to bytes and back. This save also replaces
        // the JSON form stored above with a plain value.
        const QString link = QStringLiteral("kestrove://pair?code=\u00e9t\u00e9");
        FleetCredentialStore::save(link, host, keyring);
        EXPECT_EQ(FleetCredentialStore::load(host, keyring), link);

        // Besides checking removal, this leaves no item for the random host behind in the keyring.
        FleetCredentialStore::remove(host, keyring);
        EXPECT_FALSE(FleetCredentialStore::load(host, keyring));
    });
}
