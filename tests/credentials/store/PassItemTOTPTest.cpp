/*
 * Checks that totpAccount() yields an account only when an item's sealed URI opens with the
 * current vault key and parses, while hasTOTP() merely tells whether a sealed value is present.
 * One table runs through the ways of failing, and a last part takes the key away.
 */
#include "credentials/store/PassItemTOTP.h"

#include "vault/crypto/VaultCrypto.h"
#include "vault/records/PassItem.h"

#include <gtest/gtest.h>

namespace {

class PassItemTOTPTest : public ::testing::Test
{
protected:
    void SetUp() override { currentVaultKey.store(SymmetricKey::random()); }
    void TearDown() override { currentVaultKey.clear(); }
};

TEST_F(PassItemTOTPTest, TwoFactorAccountReadsOnlyFromAnOpenableValidUri)
{
    const QString uri = QStringLiteral("otpauth://totp/Example:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example");
    // Each row but "absent" holds a sealed value and fails, if at all, at a later stage: the wrong
    // key, bytes that are not text (0xFF never occurs in UTF-8), then text that is no otpauth URI.
    struct
    {
        const char* name;
        std::optional<QByteArray> sealed;
        bool hasAccount;
    } cases[] = {
        { "valid", encryptString(uri), true },
        { "absent", std::nullopt, false },
        { "otherKey", encryptData(uri.toUtf8(), SymmetricKey::random()), false },
        { "notUtf8", encryptData(QByteArray("\xFF"), *currentVaultKey.load()), false },
        { "notAnOtpauthUri", encryptString(QStringLiteral("https://example.com")), false },
    };
    for (const auto& c : cases) {
        PassItem login(std::nullopt, std::nullopt, {}, {}, {}, c.sealed);
        EXPECT_EQ(login.hasTOTP(), c.sealed.has_value()) << c.name;
        EXPECT_EQ(totpAccount(login).has_value(), c.hasAccount) << c.name;
    }
    PassItem login(std::nullopt, std::nullopt, {}, {}, {}, encryptString(uri));
    EXPECT_EQ(totpAccount(login)->issuer, QStringLiteral("Example"));
    // With the key gone the same item still reports a TOTP but can no longer be read.
    currentVaultKey.clear();
    EXPECT_TRUE(login.hasTOTP()) << "known without opening anything";
    EXPECT_FALSE(totpAccount(login));
}

} // namespace
