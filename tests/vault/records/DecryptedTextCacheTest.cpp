#include "vault/records/DecryptedTextCache.h"

#include "vault/crypto/VaultCrypto.h"

#include <gtest/gtest.h>

namespace {

class DecryptedTextCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(key); }
    void TearDown() override { currentVaultKey.clear(); }

    const SymmetricKey key = SymmetricKey::random();
    DecryptedTextCache cache;
};

TEST_F(DecryptedTextCacheTest, OpensSealedTextAndLowerCasesItForSearch)
{
    const QByteArray sealed = encryptString(QStringLiteral("Élan Bank #42 ÄÖÜ"));
    EXPECT_EQ(cache.text(sealed, QStringLiteral("legacy")), QStringLiteral("Élan Bank #42 ÄÖÜ"));
    EXPECT_EQ(cache.searchText(sealed, QStringLiteral("legacy")), QStringLiteral("élan bank #42 äöü"));
    // Independent of the locale: never the dotless i of a Turkish locale.
    EXPECT_EQ(cache.searchText(encryptString(QStringLiteral("ISTANBUL"))), QStringLiteral("istanbul"));
}

TEST_F(DecryptedTextCacheTest, AbsentOrEmptyBytesGiveTheFallbackAndCacheNothing)
{
    for (const std::optional<QByteArray>& sealed : { std::optional<QByteArray>(), std::optional(QByteArray()) }) {
        EXPECT_EQ(cache.text(sealed, QStringLiteral("Légacy")), QStringLiteral("Légacy"));
        EXPECT_EQ(cache.searchText(sealed, QStringLiteral("Légacy")), QStringLiteral("légacy"));
    }
    // Without a vault key nothing is opened, so a fallback path that cached nothing still works.
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(std::nullopt, QStringLiteral("x")), QStringLiteral("x"));
}

TEST_F(DecryptedTextCacheTest, BytesThatDoNotOpenReadEmptyAndAreNotOpenedAgain)
{
    const SymmetricKey other = SymmetricKey::random();
    const QByteArray foreign = encryptData(QByteArray("Other vault"), other);
    const QByteArray notUtf8 = encryptData(QByteArray("\xff\xfe bad", 6), key);
    const QByteArray damaged = QByteArray("short");

    for (const QByteArray& sealed : { foreign, notUtf8, damaged }) {
        EXPECT_EQ(cache.text(sealed, QStringLiteral("fallback")), QString());
        EXPECT_EQ(cache.searchText(sealed, QStringLiteral("fallback")), QString());
    }
    // Had it been opened again, the other key would now succeed.
    currentVaultKey.store(other);
    EXPECT_EQ(cache.text(foreign), QString());
    EXPECT_EQ(cache.searchText(foreign), QString());

    cache.removeAll();
    EXPECT_EQ(cache.text(foreign), QStringLiteral("Other vault"));
    EXPECT_EQ(cache.searchText(foreign), QStringLiteral("other vault"));
}

TEST_F(DecryptedTextCacheTest, AReadWhileLockedIsNotRemembered)
{
    const QByteArray sealed = encryptString(QStringLiteral("Passport"));
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QString());
    EXPECT_EQ(cache.searchText(sealed), QString());

    currentVaultKey.store(key);
    EXPECT_EQ(cache.text(sealed), QStringLiteral("Passport"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("passport"));
}

TEST_F(DecryptedTextCacheTest, HitsAreServedFromTheCacheUntilRemoveAll)
{
    const QByteArray sealed = encryptString(QStringLiteral("Visa"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("visa"));
    // Served from memory even once the vault locks; the owner empties the cache on lock.
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QStringLiteral("Visa"));
    EXPECT_EQ(cache.searchText(sealed), QStringLiteral("visa"));

    cache.removeAll();
    EXPECT_EQ(cache.text(sealed), QString());
    EXPECT_EQ(cache.searchText(sealed), QString());
}

TEST_F(DecryptedTextCacheTest, TextsLargerThanTheLimitAreReturnedWithoutBeingKept)
{
    const QString big(DecryptedTextCache::costLimit + 1, QLatin1Char('A'));
    const QByteArray sealed = encryptString(big);
    EXPECT_EQ(cache.text(sealed), big);
    EXPECT_EQ(cache.searchText(sealed).size(), big.size());
    currentVaultKey.clear();
    EXPECT_EQ(cache.text(sealed), QString());
}

} // namespace
