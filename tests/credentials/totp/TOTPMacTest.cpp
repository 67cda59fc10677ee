#include "credentials/totp/TOTPMac.h"

#include "credentials/totp/TOTPAccount.h"

#include <gtest/gtest.h>

namespace {

TEST(TOTPMacTest, AKeyedMacGivesTheOneShotCodesForEveryStepUntilItsKeyIsCleared)
{
    const QByteArray seed = "12345678901234567890123456789012";
    for (const TOTPAlgorithm algorithm : allTOTPAlgorithms) {
        TOTPMac mac(algorithm);
        EXPECT_EQ(mac.code(1, 6), QString()) << "no key yet";
        ASSERT_TRUE(mac.setKey(seed));
        // Steps out of order and repeated: each code starts again from the key alone.
        for (const std::uint64_t counter : { 1ULL, 37037036ULL, 0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL })
            EXPECT_EQ(mac.code(counter, 8), TOTPAccount::code(seed, counter, 8, algorithm)) << rawValue(algorithm).toStdString();
        mac.clearKey();
        EXPECT_EQ(mac.code(1, 6), QString());
    }
    // The one-shot codes still follow RFC 6238 after a keyed MAC of the same hash was used.
    EXPECT_EQ(TOTPAccount::code(QByteArray("12345678901234567890"), 1, 8, TOTPAlgorithm::sha1), "94287082");
}

} // namespace
