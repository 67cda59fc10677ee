/*
 * Checks that a cache turns an item's sealed otpauth URI into an account and its codes, and that
 * an entry lasts only while the URI and the vault key stay as they were. The fixture stores a
 * random key before each test, login() seals a URI into a fresh item, and the tests query one
 * cache through code(), account() and count().
 */
#include "credentials/store/PassItemTOTPCache.h"

#include "vault/crypto/VaultCrypto.h"
#include "vault/lifecycle/VaultEvents.h"
#include "vault/records/PassItem.h"

#include <gtest/gtest.h>

namespace {

class PassItemTOTPCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(key); }
    void TearDown() override { currentVaultKey.clear(); }

    // Needs the key from SetUp to be in place, because encryptString is given no key of its own.
    static PassItem login(const QString& uri)
    {
        return PassItem(std::nullopt, std::nullopt, {}, {}, {}, encryptString(uri));
    }

    // Kept as a member so that the lock test can store the same key again; another random key
    // could not open the item sealed earlier.
    const SymmetricKey key = SymmetricKey::random();
    PassItemTOTPCache cache;
};

// RFC 6238's keys, as base32, at t = 59 s with 8 digits.
TEST_F(PassItemTOTPCacheTest, CodesMatchTheReferenceForEveryHash)
{
    struct
    {
        const char* uri;
        const char* code;
    } cases[] = {
        { "otpauth://totp/A:a?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=SHA1&digits=8", "94287082" },
        { "otpauth://totp/B:b?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA&algorithm=SHA256&digits=8",
          "46119246" },
        { "otpauth://totp/C:c?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
          "GEZDGNBVGY3TQOJQGEZDGNA&algorithm=SHA512&digits=8",
          "90693936" },
    };
    for (const auto& c : cases) {
        const PassItem item = login(QString::fromLatin1(c.uri));
        // The second round repeats the question for an item already in the cache, so a remembered
        // account must give the same code as a freshly read one.
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(cache.code(item, Timestamp::fromUnixSeconds(59)), QString::fromLatin1(c.code)) << c.uri;
    }
    // Six calls on three items leave three entries: asking again adds none.
    EXPECT_EQ(cache.count(), 3);
}

TEST_F(PassItemTOTPCacheTest, AChangedOrRemovedUriIsReadAgain)
{
    PassItem item = login(QStringLiteral("otpauth://totp/Old:alice?secret=JBFHX9CSUMMI2IFV"));
    EXPECT_EQ(cache.account(item)->issuer, QStringLiteral("Old"));

    // The item is changed in place, so the cache has to notice the new sealed value itself. With
    // digits=7 the code's length shows that code() follows the change as well.
    item.encryptedTOTPURI = encryptString(QStringLiteral("otpauth://totp/New:alice?secret=GEZDGNBVGY3TQOJQ&digits=7"));
    EXPECT_EQ(cache.account(item)->issuer, QStringLiteral("New"));
    EXPECT_EQ(cache.code(item, Timestamp::fromUnixSeconds(59)).size(), 7);

    item.encryptedTOTPURI = encryptString(QStringLiteral("https://example.com"));
    EXPECT_FALSE(cache.account(item));
    EXPECT_EQ(cache.code(item, Timestamp::fromUnixSeconds(59)), QString());

    // Without a URI the old entry must go too, not just be passed over.
    item.encryptedTOTPURI.reset();
    EXPECT_FALSE(cache.account(item));
    EXPECT_EQ(cache.count(), 0);
}

TEST_F(PassItemTOTPCacheTest, EmptiesOnLockAndRemembersNothingReadWhileLocked)
{
    const PassItem item = login(QStringLiteral("otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV"));
    ASSERT_TRUE(cache.account(item));

    // The key goes first and the signal second, and the count must be 0 as soon as emit returns.
    // The reads that follow fail for lack of a key; if that failure were remembered, the unchanged
    // item would still have no account after unlocking.
    currentVaultKey.clear();
    emit VaultEvents::shared().vaultDidLock();
    EXPECT_EQ(cache.count(), 0);
    EXPECT_FALSE(cache.account(item));
    EXPECT_EQ(cache.code(item, Timestamp::fromUnixSeconds(59)), QString());

    currentVaultKey.store(key);
    EXPECT_EQ(cache.account(item)->issuer, QStringLiteral("Example"));
}

} // namespace
